#include "base/error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace velto::base {

Error::Error(std::string message, ErrorKind kind) : message_(std::move(message)), kind_(kind) {}

Error::Error(std::string message, Error cause)
    : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

bool Error::is(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->kind_ == kind) return true;
  }
  return false;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte starts no valid sequence.
size_t utf8SequenceLength(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

std::string vectorText(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ' ';
    out += v[i];
  }
  return out + "]";
}

// The text an argument shows under %v / %s.
std::string plainText(const FormatArg& arg) {
  struct Visitor {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(std::uint64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return fmt::format("{}", d); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const Error& e) const { return e.message(); }
    std::string operator()(const std::vector<std::string>& v) const { return vectorText(v); }
  };
  return std::visit(Visitor{}, arg.value);
}

const char* typeName(const FormatArg& arg) {
  switch (arg.value.index()) {
    case 0: return "string";
    case 1: return "int";
    case 2: return "uint";
    case 3: return "float64";
    case 4: return "bool";
    case 5: return "*errors.errorString";
    default: return "[]string";
  }
}

std::string badVerb(char verb, const FormatArg& arg) {
  return fmt::format("%!{}({}={})", verb, typeName(arg), plainText(arg));
}

std::string formatOne(char verb, const FormatArg& arg) {
  switch (verb) {
    case 'v':
    case 'w': return plainText(arg);
    case 's':
      if (std::holds_alternative<bool>(arg.value) || std::holds_alternative<std::int64_t>(arg.value) ||
          std::holds_alternative<std::uint64_t>(arg.value) || std::holds_alternative<double>(arg.value))
        return badVerb(verb, arg);
      return plainText(arg);
    case 'd':
      if (std::holds_alternative<std::int64_t>(arg.value) || std::holds_alternative<std::uint64_t>(arg.value))
        return plainText(arg);
      return badVerb(verb, arg);
    case 't':
      if (std::holds_alternative<bool>(arg.value)) return plainText(arg);
      return badVerb(verb, arg);
    case 'q':
      if (std::holds_alternative<std::string>(arg.value) || std::holds_alternative<Error>(arg.value))
        return quote(plainText(arg));
      if (const auto* v = std::get_if<std::vector<std::string>>(&arg.value)) {
        std::vector<std::string> quoted;
        for (const auto& s : *v) quoted.push_back(quote(s));
        return vectorText(quoted);
      }
      return badVerb(verb, arg);
    default: return badVerb(verb, arg);
  }
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = utf8SequenceLength(s, i);
    if (n == 0) {
      out += fmt::format("\\x{:02x}", c);
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\x{:02x}", c);
        else
          out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

std::string sprintfArgs(std::string_view format, const std::vector<FormatArg>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    // Optional '-' flag and width, as in "%-14s".
    bool leftAlign = false;
    if (format[i] == '-') {
      leftAlign = true;
      ++i;
    }
    size_t width = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') width = width * 10 + (format[i++] - '0');
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = format[i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += fmt::format("%!{}(MISSING)", verb);
      continue;
    }
    std::string text = formatOne(verb, args[next++]);
    if (text.size() < width) {
      std::string pad(width - text.size(), ' ');
      text = leftAlign ? text + pad : pad + text;
    }
    out += text;
  }
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += fmt::format("{}={}", typeName(args[k]), plainText(args[k]));
    }
    out += ")";
  }
  return out;
}

Error errorfArgs(std::string_view format, const std::vector<FormatArg>& args) {
  std::string message = sprintfArgs(format, args);
  // The argument that a %w verb consumes becomes the cause.
  size_t argIndex = 0;
  for (size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    size_t j = i + 1;
    if (format[j] == '%') {
      i = j;
      continue;
    }
    if (format[j] == '-') ++j;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    if (j >= format.size()) break;
    if (format[j] == 'w' && argIndex < args.size()) {
      if (const auto* cause = std::get_if<Error>(&args[argIndex].value)) return Error(std::move(message), *cause);
    }
    ++argIndex;
    i = j;
  }
  return Error(std::move(message));
}

Error sysError(std::string_view op, std::string_view path, int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z'))
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  ErrorKind kind = errnum == ENOENT                        ? ErrorKind::NotExist
                   : errnum == EEXIST                      ? ErrorKind::Exist
                   : (errnum == EACCES || errnum == EPERM) ? ErrorKind::Permission
                                                           : ErrorKind::Generic;
  std::string message = path.empty() ? fmt::format("{}: {}", op, reason) : fmt::format("{} {}: {}", op, path, reason);
  return Error(std::move(message), kind);
}

}  // namespace velto::base
