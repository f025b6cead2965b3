#include "base/json.hpp"

namespace velto::base {
namespace {

std::string memberPath(std::string_view path, std::string_view key) {
  if (path.empty()) return std::string(key);
  return std::string(path) + "." + std::string(key);
}

Error typeError(const Json& value, std::string_view path, std::string_view want) {
  return errorf("json: cannot unmarshal %s into %s of type %s", jsonTypeName(value), std::string(path),
                std::string(want));
}

}  // namespace

std::string jsonTypeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::null: return "null";
    default: return "value";
  }
}

Result<Json> parseJson(std::string_view text) {
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!value.is_discarded()) return value;
  // Parse again with exceptions to get the position of the fault.
  try {
    Json ignored = Json::parse(text.begin(), text.end());
    (void)ignored;
  } catch (const Json::exception& e) {
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what[0] == '[') {
      auto close = what.find("] ");
      if (close != std::string::npos) what = what.substr(close + 2);
    }
    return fail(what);
  }
  return fail("invalid JSON");
}

std::string dumpJson(const OrderedJson& value, std::string_view prefix, std::string_view indent, HtmlEscape escape) {
  // nlohmann indents with one repeated character; re-indent when another indent string is asked for.
  std::string text = indent.empty() ? value.dump(-1, ' ', false, Json::error_handler_t::replace)
                                    : value.dump(1, '\t', false, Json::error_handler_t::replace);
  if (!indent.empty() || !prefix.empty()) {
    std::string out;
    out.reserve(text.size() * 2);
    size_t lineStart = 0;
    bool first = true;
    while (lineStart <= text.size()) {
      size_t end = text.find('\n', lineStart);
      std::string_view line(text.data() + lineStart, (end == std::string::npos ? text.size() : end) - lineStart);
      if (!first) {
        out += '\n';
        out += prefix;
      }
      first = false;
      size_t tabs = 0;
      // Leading tabs are indentation: a tab inside a string is always written escaped.
      while (tabs < line.size() && line[tabs] == '\t') ++tabs;
      for (size_t i = 0; i < tabs; ++i) out += indent;
      out += line.substr(tabs);
      if (end == std::string::npos) break;
      lineStart = end + 1;
    }
    text = std::move(out);
  }
  if (escape == HtmlEscape::On) {
    std::string out;
    out.reserve(text.size());
    // Outside strings JSON has none of these characters, so every occurrence is inside a string.
    for (char c : text) {
      if (c == '<')
        out += "\\u003c";
      else if (c == '>')
        out += "\\u003e";
      else if (c == '&')
        out += "\\u0026";
      else
        out += c;
    }
    text = std::move(out);
  }
  return text;
}

Status expectObject(const Json& value, std::string_view path) {
  if (value.is_object() || value.is_null()) return {};
  return fail(typeError(value, path.empty() ? "value" : path, "object"));
}

Status readMember(const Json& object, std::string_view key, std::string& out, std::string_view path) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) return fail(typeError(*it, memberPath(path, key), "string"));
  out = it->get<std::string>();
  return {};
}

Status readMember(const Json& object, std::string_view key, bool& out, std::string_view path) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_boolean()) return fail(typeError(*it, memberPath(path, key), "bool"));
  out = it->get<bool>();
  return {};
}

Status readMember(const Json& object, std::string_view key, std::vector<std::string>& out, std::string_view path) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  std::string where = memberPath(path, key);
  if (!it->is_array()) return fail(typeError(*it, where, "[]string"));
  out.clear();
  for (size_t i = 0; i < it->size(); ++i) {
    const Json& item = (*it)[i];
    if (!item.is_string()) return fail(typeError(item, where + "[" + std::to_string(i) + "]", "string"));
    out.push_back(item.get<std::string>());
  }
  return {};
}

Status readMember(const Json& object, std::string_view key, std::map<std::string, std::string>& out,
                  std::string_view path) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  std::string where = memberPath(path, key);
  if (!it->is_object()) return fail(typeError(*it, where, "map[string]string"));
  out.clear();
  for (const auto& [k, v] : it->items()) {
    if (!v.is_string()) return fail(typeError(v, where + "." + k, "string"));
    out[k] = v.get<std::string>();
  }
  return {};
}

}  // namespace velto::base
