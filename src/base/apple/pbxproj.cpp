/*
 * Reads and writes Xcode project files (an OpenStep-style property list) while keeping the text as
 * read. PbxParser walks the text once into PbxValue trees, keeping each string's spelling and
 * trailing comment. It files each entry of the objects table into the project's map, with the byte
 * and line ranges it came from and the Begin/End section marks around it. Callers then edit
 * objects through object, addObject and removeObject. serialize compares each object with its
 * parsed copy and rewrites only what differs: changed objects in place, removed ones by deleting
 * their lines, and new ones inserted by ID into their type's section or a new one.
 */
#include "base/apple/pbxproj.hpp"

#include <algorithm>

#include "base/digest.hpp"
#include "base/text.hpp"

namespace velto::base::apple {

namespace {

// stringAt and isa return this by reference when nothing is found; being static, the reference
// stays valid.
const std::string kEmpty;

bool isUnquotedChar(unsigned char c) {
  // What the format reads without quotes: letters, digits, "_$+/:.-", and bytes of UTF-8 text that some tools write
  // bare.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
         std::string_view("_$+/:.-").find(static_cast<char>(c)) != std::string_view::npos;
}

bool writesBare(std::string_view text) {
  if (text.empty() || text.find("//") != std::string_view::npos || text.find("/*") != std::string_view::npos)
    return false;
  return std::all_of(text.begin(), text.end(), [](char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '.' || c == '/';
  });
}

// Returns -1 for anything else, which callers use both to stop scanning and to reject input.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The types whose objects Xcode writes on one line.
bool writtenOnOneLine(std::string_view isa) { return isa == "PBXBuildFile" || isa == "PBXFileReference"; }

void writeString(std::string& out, const PbxValue& v) {
  // Keeps the spelling the string was parsed with, so a value read as "x" is written back quoted
  // even though x could go bare. Values built in code have no raw text and are quoted only when
  // needed.
  out += v.raw().empty() ? quotePbxString(v.text()) : v.raw();
  if (!v.comment().empty()) {
    out += " /* ";
    out += v.comment();
    out += " */";
  }
}

// Writes a value in Xcode's layout: on one line, or over lines indented with tabs below `indent`.
void writeValue(std::string& out, const PbxValue& v, const std::string& indent, bool oneLine, const std::string& eol) {
  // In one-line form each item or member is followed by its separator, the last included, e.g.
  // {isa = PBXBuildFile; fileRef = X; }. In multi-line form each one goes on its own line one tab
  // deeper than indent, and the closing bracket returns to indent.
  switch (v.kind()) {
    case PbxValue::Kind::String: writeString(out, v); return;
    // Data keeps the text it was read with, angle brackets included.
    case PbxValue::Kind::Data: out += v.text(); return;
    case PbxValue::Kind::Array:
      out += '(';
      if (!oneLine) out += eol;
      for (const auto& item : v.items()) {
        if (!oneLine) out += indent + "\t";
        writeValue(out, item, indent + "\t", oneLine, eol);
        out += oneLine ? ", " : "," + eol;
      }
      if (!oneLine) out += indent;
      out += ')';
      return;
    case PbxValue::Kind::Dictionary:
      out += '{';
      if (!oneLine) out += eol;
      for (const auto& [key, value] : v.members()) {
        if (!oneLine) out += indent + "\t";
        writeString(out, key);
        out += " = ";
        writeValue(out, value, indent + "\t", oneLine, eol);
        out += oneLine ? "; " : ";" + eol;
      }
      if (!oneLine) out += indent;
      out += '}';
      return;
  }
}

// "/* Begin X section */" or "/* End X section */": the type name and whether it begins.
std::optional<std::pair<std::string, bool>> sectionMark(std::string_view comment) {
  // For example, " Begin PBXGroup section " gives ("PBXGroup", true). The 6, 4 and 8 below are the
  // lengths of "Begin ", "End " and " section".
  comment = trimAsciiSpace(comment);
  bool begins = comment.starts_with("Begin ");
  if (!begins && !comment.starts_with("End ")) return std::nullopt;
  comment.remove_prefix(begins ? 6 : 4);
  if (!comment.ends_with(" section")) return std::nullopt;
  comment.remove_suffix(8);
  return std::make_pair(std::string(comment), begins);
}

}  // namespace

// ---- values ----

PbxValue::PbxValue(std::string text, std::string comment) : text_(std::move(text)), comment_(std::move(comment)) {}

PbxValue PbxValue::array(Array items) {
  PbxValue v;
  v.kind_ = Kind::Array;
  v.items_ = std::move(items);
  return v;
}

PbxValue PbxValue::dictionary(std::vector<Member> members) {
  PbxValue v;
  v.kind_ = Kind::Dictionary;
  v.members_ = std::move(members);
  return v;
}

PbxValue PbxValue::data(std::string written) {
  PbxValue v;
  v.kind_ = Kind::Data;
  v.text_ = std::move(written);
  return v;
}

// text is the decoded string and raw its spelling in the file, quotes and escapes included;
// writeString prefers raw.
PbxValue PbxValue::written(std::string text, std::string raw) {
  PbxValue v(std::move(text));
  v.raw_ = std::move(raw);
  return v;
}

// A linear search on the keys' decoded text; when a key repeats, the first match wins.
const PbxValue* PbxValue::find(std::string_view key) const {
  for (const auto& [k, v] : members_)
    if (k.text_ == key) return &v;
  return nullptr;
}

PbxValue* PbxValue::find(std::string_view key) {
  for (auto& [k, v] : members_)
    if (k.text_ == key) return &v;
  return nullptr;
}

// Empty both for a missing key and for a key whose value is not a string.
const std::string& PbxValue::stringAt(std::string_view key) const {
  const PbxValue* v = find(key);
  return v && v->isString() ? v->text_ : kEmpty;
}

void PbxValue::set(std::string_view key, PbxValue value) {
  if (PbxValue* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  // A new key goes before the first key that sorts after it, skipping isa, so sorted members stay
  // sorted and a new key never lands before a leading isa. For example, set("dependencies") on
  // isa, buildPhases, name lands before name.
  auto at = std::find_if(members_.begin(), members_.end(),
                         [&](const Member& m) { return m.first.text_ != "isa" && m.first.text_ > key; });
  members_.insert(at, Member(PbxValue(std::string(key)), std::move(value)));
}

// Removes only the first member with the key.
bool PbxValue::erase(std::string_view key) {
  auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.first.text_ == key; });
  if (it == members_.end()) return false;
  members_.erase(it);
  return true;
}

// Compares kinds, text and items recursively, and members pairwise in order by key text. Comments
// and raw spelling are not compared, so serialize treats a value that differs only in them as
// unchanged.
bool PbxValue::operator==(const PbxValue& other) const {
  if (kind_ != other.kind_ || text_ != other.text_ || items_ != other.items_) return false;
  if (members_.size() != other.members_.size()) return false;
  for (std::size_t i = 0; i < members_.size(); ++i)
    if (members_[i].first.text_ != other.members_[i].first.text_ || !(members_[i].second == other.members_[i].second))
      return false;
  return true;
}

std::string quotePbxString(std::string_view text) {
  if (writesBare(text)) return std::string(text);
  std::string out = "\"";
  for (char ch : text) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        // Other control bytes become \U with four hex digits, e.g. byte 0x01 gives \U0001. Bytes
        // from 0x80 up are copied as they are.
        if (static_cast<unsigned char>(ch) < 0x20)
          out += sprintf("\\U%04x", static_cast<int>(static_cast<unsigned char>(ch)));
        else
          out += ch;
    }
  }
  out += '"';
  return out;
}

// ---- reading ----

class PbxParser {
 public:
  // The parser writes straight into the project, and s_ refers to project.text_, so the project
  // and its text must stay unchanged while run works.
  explicit PbxParser(PbxProject& project) : p_(project), s_(project.text_) {}

  Status run() {
    if (s_.size() > PbxProject::kMaxBytes)
      return fail(sprintf("pbxproj: the file is larger than %d bytes", static_cast<long long>(PbxProject::kMaxBytes)));
    // A UTF-8 byte order mark is skipped.
    if (std::string_view(s_).starts_with("\xEF\xBB\xBF")) pos_ = 3;
    VELTO_TRY(skip(nullptr));
    if (atEnd() || s_[pos_] != '{') return error("the project must start with \"{\"");
    PbxValue root;
    // The root is depth 1, which is how parseDictionary tells that an objects key belongs to the
    // root.
    VELTO_TRY(parseDictionary(root, 1, /*objectsTable=*/false));
    VELTO_TRY(skip(nullptr));
    if (!atEnd()) return error("unexpected text after the end of the project");
    // sawObjects_ is set only when the root held an objects key, so this check can only come after
    // the parse.
    if (!sawObjects_) return fail("pbxproj: the project has no objects table");
    // Only these two root strings are kept; the objects themselves already went into p_.objects_
    // during the parse.
    p_.rootObject_ = root.stringAt("rootObject");
    p_.objectVersion_ = root.stringAt("objectVersion");
    if (p_.rootObject_.empty() || !p_.object(p_.rootObject_))
      return fail(sprintf("pbxproj: the root object %q is not in the objects table", p_.rootObject_));
    // A single CRLF anywhere makes serialize use CRLF for every line ending it writes.
    if (s_.find("\r\n") != std::string::npos) p_.eol_ = "\r\n";
    return {};
  }

 private:
  bool atEnd() const { return pos_ >= s_.size(); }

  // Line numbers are 1-based: one more than the newlines before pos, so a pos on the third line
  // has two before it.
  int lineAt(std::size_t pos) const {
    return 1 + static_cast<int>(
                   std::count(s_.begin(), s_.begin() + static_cast<std::ptrdiff_t>(std::min(pos, s_.size())), '\n'));
  }
  // Reports the line of pos_, so callers move pos_ back first where the error should point
  // elsewhere.
  std::unexpected<Error> error(std::string_view what) const {
    return fail(sprintf("pbxproj: line %d: %s", lineAt(pos_), what));
  }

  // Skips white space and comments. The first block comment met is handed to `annotation` (when given) as the
  // comment of the string before it; the objects table's section marks are recorded.
  Status skip(std::string* annotation, bool inObjects = false) {
    while (!atEnd()) {
      const char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (s_.compare(pos_, 2, "//") == 0) {
        const std::size_t end = s_.find('\n', pos_);
        pos_ = end == std::string::npos ? s_.size() : end + 1;
      } else if (s_.compare(pos_, 2, "/*") == 0) {
        const std::size_t end = s_.find("*/", pos_ + 2);
        if (end == std::string::npos) return error("a comment is not closed");
        std::string_view body(s_.data() + pos_ + 2, end - pos_ - 2);
        // Only the first comment is taken, and only into an empty string; later comments in the
        // same gap are dropped.
        if (annotation && annotation->empty()) *annotation = std::string(trimAsciiSpace(body));
        // Inside the objects table, every block comment skipped is also checked for a section
        // mark.
        if (inObjects) recordSectionMark(body, pos_, end + 2);
        pos_ = end + 2;
      } else {
        return {};
      }
    }
    return {};
  }

  // Records whole-line ranges, from the start of the mark's line to past the newline after the
  // comment. A Begin opens a section. An End closes the latest section only if it is still open
  // and names the same type, so a stray or mismatched End is ignored.
  void recordSectionMark(std::string_view body, std::size_t begin, std::size_t end) {
    auto mark = sectionMark(body);
    if (!mark) return;
    const std::size_t lineBegin = s_.rfind('\n', begin) == std::string::npos ? 0 : s_.rfind('\n', begin) + 1;
    std::size_t lineEnd = s_.find('\n', end);
    lineEnd = lineEnd == std::string::npos ? s_.size() : lineEnd + 1;
    if (mark->second) {
      p_.sections_.push_back({mark->first, lineBegin, lineEnd, 0, 0});
    } else if (!p_.sections_.empty() && p_.sections_.back().isa == mark->first && p_.sections_.back().endLine == 0) {
      p_.sections_.back().endLine = lineBegin;
      p_.sections_.back().endLineEnd = lineEnd;
    }
  }

  Result<PbxValue> parseString() {
    const std::size_t start = pos_;
    if (s_[pos_] == '"' || s_[pos_] == '\'') {
      const char quote = s_[pos_++];
      std::string text;
      while (true) {
        if (atEnd()) {
          // pos_ goes back so the error names the line where the string opened.
          pos_ = start;
          return error("a quoted string is not closed");
        }
        const char c = s_[pos_++];
        if (c == quote) break;
        if (c != '\\') {
          text += c;
          continue;
        }
        // A backslash at the very end adds nothing, and the next pass of the loop reports the
        // unclosed string.
        if (atEnd()) continue;
        const char e = s_[pos_++];
        switch (e) {
          case 'a': text += '\a'; break;
          case 'b': text += '\b'; break;
          case 'f': text += '\f'; break;
          case 'n': text += '\n'; break;
          case 'r': text += '\r'; break;
          case 't': text += '\t'; break;
          case 'v': text += '\v'; break;
          case 'U':
          case 'u': {
            std::uint32_t unit = 0;
            int digits = 0;
            // Reads up to four hex digits. With none, the letter itself is kept, so \Uz reads as
            // Uz.
            for (; digits < 4 && !atEnd() && hexDigit(s_[pos_]) >= 0; ++digits) unit = unit * 16 + hexDigit(s_[pos_++]);
            if (digits == 0) {
              text += e;
              break;
            }
            // A high surrogate pairs with a \U low surrogate that follows.
            if (unit >= 0xD800 && unit < 0xDC00 && s_.compare(pos_, 2, "\\U") == 0) {
              std::uint32_t low = 0;
              std::size_t at = pos_ + 2;
              int n = 0;
              for (; n < 4 && at < s_.size() && hexDigit(s_[at]) >= 0; ++n) low = low * 16 + hexDigit(s_[at++]);
              if (n == 4 && low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                pos_ = at;
              }
            }
            appendUtf8(text, unit);
            break;
          }
          default:
            // Reads up to three octal digits, e.g. \101 gives 65, handed to appendUtf8 as a code
            // point.
            if (e >= '0' && e <= '7') {
              unsigned value = static_cast<unsigned>(e - '0');
              for (int n = 1; n < 3 && !atEnd() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++n)
                value = value * 8 + static_cast<unsigned>(s_[pos_++] - '0');
              appendUtf8(text, value);
            } else {
              text += e;  // \" \' \\ and any other character stand for themselves
            }
        }
      }
      // raw runs from the opening quote through the closing one.
      return PbxValue::written(std::move(text), s_.substr(start, pos_ - start));
    }
    while (!atEnd() && isUnquotedChar(static_cast<unsigned char>(s_[pos_]))) {
      // A comment may follow a bare string without a blank.
      if (s_[pos_] == '/' && pos_ + 1 < s_.size() && (s_[pos_ + 1] == '*' || s_[pos_ + 1] == '/')) break;
      ++pos_;
    }
    // Callers reach parseString only when not at the end, so s_[pos_] exists for the message.
    if (pos_ == start) return error(sprintf("unexpected character %q", std::string(1, s_[pos_])));
    std::string text = s_.substr(start, pos_ - start);
    return PbxValue::written(text, text);
  }

  Status parseValue(PbxValue& out, std::size_t depth) {
    // The depth bound keeps deeply nested input from exhausting the stack through this recursion.
    if (depth > PbxProject::kMaxDepth) return fail("pbxproj: the project is nested too deep");
    VELTO_TRY(skip(nullptr));
    if (atEnd()) return error("unexpected end of the project");
    const char c = s_[pos_];
    if (c == '{') return parseDictionary(out, depth + 1, false);
    if (c == '(') return parseArray(out, depth + 1);
    // A data item runs to the first '>' and may hold only hex digits and white space; it is kept
    // as written, brackets included.
    if (c == '<') {
      const std::size_t end = s_.find('>', pos_);
      if (end == std::string::npos) return error("a data item is not closed");
      for (std::size_t i = pos_ + 1; i < end; ++i)
        if (hexDigit(s_[i]) < 0 && s_[i] != ' ' && s_[i] != '\t' && s_[i] != '\r' && s_[i] != '\n')
          return error("a data item holds a character that is no hex digit");
      out = PbxValue::data(s_.substr(pos_, end + 1 - pos_));
      pos_ = end + 1;
      return {};
    }
    auto text = parseString();
    if (!text) return fail(text.error());
    out = std::move(*text);
    std::string comment;
    VELTO_TRY(skip(&comment));
    out.setComment(std::move(comment));
    return {};
  }

  Status parseArray(PbxValue& out, std::size_t depth) {
    ++pos_;  // (
    out = PbxValue::array();
    while (true) {
      VELTO_TRY(skip(nullptr));
      if (atEnd()) return error("an array is not closed");
      if (s_[pos_] == ')') {
        ++pos_;
        return {};
      }
      PbxValue item;
      VELTO_TRY(parseValue(item, depth));
      out.items().push_back(std::move(item));
      VELTO_TRY(skip(nullptr));
      if (atEnd()) return error("an array is not closed");
      // A comma after the last item is accepted, as in (a, b, ), but two items without a comma
      // between them are not.
      if (s_[pos_] == ',') {
        ++pos_;
      } else if (s_[pos_] != ')') {
        return error("expected \",\" or \")\" in an array");
      }
    }
  }

  Status parseDictionary(PbxValue& out, std::size_t depth, bool objectsTable) {
    // Depth is checked here too, because run and the objects table enter this without going
    // through parseValue.
    if (depth > PbxProject::kMaxDepth) return fail("pbxproj: the project is nested too deep");
    ++pos_;  // {
    std::vector<PbxValue::Member> members;
    while (true) {
      VELTO_TRY(skip(nullptr, objectsTable));
      if (atEnd()) return error("a dictionary is not closed");
      if (s_[pos_] == '}') {
        // objectsClose_ is the start of the closing brace's line when the brace stands alone there
        // after blanks, and otherwise the brace itself. serialize adds new sections there when the
        // file has none.
        if (objectsTable) {
          const std::size_t lineBegin = s_.rfind('\n', pos_);
          const std::size_t from = lineBegin == std::string::npos ? 0 : lineBegin + 1;
          const bool alone = s_.find_first_not_of(" \t", from) == pos_;
          p_.objectsClose_ = alone ? from : pos_;
        }
        ++pos_;
        break;
      }
      const std::size_t entryBegin = pos_;
      // Rejecting these early gives a clearer message than parseString would.
      if (s_[pos_] == '{' || s_[pos_] == '(' || s_[pos_] == '<') return error("a dictionary key must be a string");
      auto key = parseString();
      if (!key) return fail(key.error());
      std::string keyComment;
      VELTO_TRY(skip(&keyComment));
      if (atEnd() || s_[pos_] != '=') return error("expected \"=\" after a dictionary key");
      ++pos_;
      PbxValue value;
      // Only the root's objects key (depth 1) is the objects table; an objects key deeper in is an
      // ordinary value.
      const bool isObjects = depth == 1 && key->text() == "objects";
      VELTO_TRY(skip(nullptr));
      if (isObjects) {
        if (atEnd() || s_[pos_] != '{') return error("the objects table must be a dictionary");
        if (sawObjects_) return fail("pbxproj: the project has two objects tables");
        sawObjects_ = true;
        VELTO_TRY(parseDictionary(value, depth + 1, /*objectsTable=*/true));
      } else {
        VELTO_TRY(parseValue(value, depth));
      }
      VELTO_TRY(skip(nullptr));
      if (atEnd() || s_[pos_] != ';') return error("expected \";\" after a dictionary value");
      ++pos_;
      // Table entries go to the project and not to members, so the objects value in the root tree
      // ends up an empty dictionary.
      if (objectsTable) {
        VELTO_TRY(addObject(std::move(*key), std::move(keyComment), std::move(value), entryBegin));
        continue;
      }
      key->setComment(std::move(keyComment));
      members.emplace_back(std::move(*key), std::move(value));
    }
    out = PbxValue::dictionary(std::move(members));
    return {};
  }

  Status addObject(PbxValue key, std::string comment, PbxValue value, std::size_t entryBegin) {
    // Each object must be a dictionary with a non-empty isa, which serialize uses to pick its
    // section.
    if (value.kind() != PbxValue::Kind::Dictionary || value.stringAt("isa").empty())
      return fail(sprintf("pbxproj: the object %q is no dictionary with an isa", key.text()));
    if (p_.objects_.contains(key.text())) return fail(sprintf("pbxproj: the object %q is defined twice", key.text()));
    // entryBegin..entryEnd span from the ID through the ';', and serialize replaces exactly that
    // range when the object changes.
    PbxProject::Original original;
    original.entryBegin = entryBegin;
    original.entryEnd = pos_;
    original.rawId = key.raw();
    // The lines the entry takes when it has them to itself (only blanks before it and after it on its lines).
    std::size_t from = entryBegin;
    while (from > 0 && (s_[from - 1] == ' ' || s_[from - 1] == '\t')) --from;
    // When the entry has its lines to itself, the line range takes in the leading blanks and the
    // newline. For "\t\tABC = {...};\n", indent is two tabs, so removing the object leaves no
    // blank line.
    if (from == 0 || s_[from - 1] == '\n') {
      original.indent = s_.substr(from, entryBegin - from);
      std::size_t to = pos_;
      while (to < s_.size() && (s_[to] == ' ' || s_[to] == '\t' || s_[to] == '\r')) ++to;
      if (to == s_.size() || s_[to] == '\n') {
        original.lineBegin = from;
        original.lineEnd = to == s_.size() ? to : to + 1;
      }
    }
    // An entry that shares its line with other text falls back to its own range and a two-tab
    // indent.
    if (original.lineEnd == 0) {
      original.lineBegin = entryBegin;
      original.lineEnd = pos_;
      original.indent = "\t\t";
    }
    // A copy of the parsed value, which serialize compares against to tell whether the object
    // changed.
    original.value = value;
    PbxProject::Entry entry;
    entry.value = std::move(value);
    entry.comment = std::move(comment);
    entry.original = std::move(original);
    p_.objects_.emplace(key.text(), std::move(entry));
    return {};
  }

  PbxProject& p_;
  const std::string& s_;
  std::size_t pos_ = 0;
  bool sawObjects_ = false;
};

Result<PbxProject> PbxProject::parse(std::string text) {
  PbxProject project;
  project.text_ = std::move(text);
  PbxParser parser(project);
  if (auto s = parser.run(); !s) return fail(s.error());
  // Section marks without their end, or that enclose no whole lines, are not used for placing objects.
  std::erase_if(project.sections_, [](const Section& s) { return s.endLine == 0 || s.endLine < s.beginLineEnd; });
  return project;
}

// ---- objects ----

const PbxValue* PbxProject::object(std::string_view id) const {
  // Removed objects keep their entry with an empty value and read as absent.
  auto it = objects_.find(id);
  return it == objects_.end() || !it->second.value ? nullptr : &*it->second.value;
}

PbxValue* PbxProject::object(std::string_view id) {
  auto it = objects_.find(id);
  return it == objects_.end() || !it->second.value ? nullptr : &*it->second.value;
}

const std::string& PbxProject::isa(std::string_view id) const {
  const PbxValue* o = object(id);
  return o ? o->stringAt("isa") : kEmpty;
}

// Lists live objects only, in the table's iteration order.
std::vector<std::string> PbxProject::objectIds() const {
  std::vector<std::string> ids;
  for (const auto& [id, entry] : objects_)
    if (entry.value) ids.push_back(id);
  return ids;
}

void PbxProject::addObject(const std::string& id, PbxValue object, std::string comment) {
  // operator[] keeps an existing entry's parsed ranges, so re-adding a removed ID with the same
  // isa writes it where it stood.
  Entry& entry = objects_[id];
  entry.value = std::move(object);
  entry.comment = std::move(comment);
}

void PbxProject::removeObject(std::string_view id) {
  auto it = objects_.find(id);
  // The entry stays with no value, so serialize still knows which lines to delete.
  if (it != objects_.end()) it->second.value.reset();
}

// The same seed gives the same ID while that ID is free. On a clash, "#1", "#2" and so on are
// appended to the input until the first 24 hex digits of its SHA-256, upper-cased, name no live
// object.
std::string PbxProject::derivedId(std::string_view seed) const {
  for (int attempt = 0;; ++attempt) {
    std::string input = "velto-object:" + std::string(seed);
    if (attempt > 0) input += "#" + std::to_string(attempt);
    std::string id = asciiUpper(sha256Hex(input).substr(0, 24));
    if (!object(id)) return id;
  }
}

// ---- writing ----

std::string PbxProject::serialize() const {
  // Replaces [begin, end) of text_ with text; begin == end makes it an insertion.
  struct Edit {
    std::size_t begin, end;
    std::string text;
  };
  std::vector<Edit> edits;
  // New objects by the type name of their section, each type's objects sorted by ID (the map's order).
  std::map<std::string, std::vector<std::string>> added;
  std::map<std::string, std::size_t> keptPerSection;  // objects of the file that stay in each section

  auto entryText = [&](const std::string& id, const Entry& entry, const std::string& indent) {
    std::string out = entry.original && !entry.original->rawId.empty() ? entry.original->rawId : quotePbxString(id);
    if (!entry.comment.empty()) out += " /* " + entry.comment + " */";
    out += " = ";
    writeValue(out, *entry.value, indent, writtenOnOneLine(entry.value->stringAt("isa")), eol_);
    out += ';';
    return out;
  };
  // Finds the section whose interior, between its two mark lines, holds the position.
  auto sectionOf = [&](std::size_t position) -> const Section* {
    for (const auto& s : sections_)
      if (position >= s.beginLineEnd && position < s.endLine) return &s;
    return nullptr;
  };

  for (const auto& [id, entry] : objects_) {
    const Original* original = entry.original ? &*entry.original : nullptr;
    // A parsed object still present with the same isa stays where it was and counts toward its
    // section. It is rewritten only if its value compares unequal, and only its entry range is
    // replaced, so its indentation and line ending stay.
    if (original && entry.value && original->value.stringAt("isa") == entry.value->stringAt("isa")) {
      if (const Section* s = sectionOf(original->entryBegin)) ++keptPerSection[s->isa];
      if (!(original->value == *entry.value))
        edits.push_back({original->entryBegin, original->entryEnd, entryText(id, entry, original->indent)});
      continue;
    }
    // Otherwise its old lines are deleted and a live value is queued under its isa to be written
    // anew, so an object whose isa changed moves to its new type's section.
    if (original) edits.push_back({original->lineBegin, original->lineEnd, ""});
    if (entry.value) added[entry.value->stringAt("isa")].push_back(id);
  }
  // With nothing changed, the text comes back byte for byte.
  if (edits.empty() && added.empty()) return text_;

  // A section whose objects all left goes as a whole, with the blank line before it.
  for (const auto& s : sections_) {
    // A section is dropped only when no kept object counts toward its type and no new object of
    // that type is waiting; edits inside it give way to deleting it whole.
    if (keptPerSection[s.isa] > 0 || added.contains(s.isa)) continue;
    std::erase_if(edits, [&](const Edit& e) { return e.begin >= s.beginLine && e.end <= s.endLineEnd; });
    std::size_t from = s.beginLine;
    if (from >= 2 * eol_.size() && text_.compare(from - eol_.size(), eol_.size(), eol_) == 0 &&
        text_.compare(from - 2 * eol_.size(), eol_.size(), eol_) == 0)
      from -= eol_.size();
    edits.push_back({from, s.endLineEnd, ""});
  }

  const std::string indent = "\t\t";
  for (const auto& [isa, ids] : added) {
    const Section* section = nullptr;
    // With several sections of one type, the last one listed takes the new objects.
    for (const auto& s : sections_)
      if (s.isa == isa) section = &s;
    if (section) {
      // Before the first object of the section whose ID sorts after the new one.
      std::vector<std::pair<std::size_t, std::string>> present;
      // Gathers objects read from lines inside the section, removed ones included, sorted into
      // file order.
      for (const auto& [id, entry] : objects_)
        if (entry.original && entry.original->lineBegin >= section->beginLineEnd &&
            entry.original->lineEnd <= section->endLine)
          present.emplace_back(entry.original->lineBegin, id);
      std::sort(present.begin(), present.end());
      for (const auto& id : ids) {
        // Each new object goes before the first object in file order whose ID sorts after it,
        // otherwise just before the End mark; a new B among A and C lands before C.
        std::size_t at = section->endLine;
        for (const auto& [position, existing] : present)
          if (existing > id) {
            at = position;
            break;
          }
        edits.push_back({at, at, indent + entryText(id, objects_.at(id), indent) + eol_});
      }
      continue;
    }
    // A type with no section gets a new one, holding its new objects in ID order.
    std::string block = "/* Begin " + isa + " section */" + eol_;
    for (const auto& id : ids) block += indent + entryText(id, objects_.at(id), indent) + eol_;
    block += "/* End " + isa + " section */" + eol_;
    const Section* next = nullptr;
    for (const auto& s : sections_)
      if (s.isa > isa && (!next || s.beginLine < next->beginLine)) next = &s;
    if (next) {
      edits.push_back({next->beginLine, next->beginLine, block + eol_});
    } else if (!sections_.empty()) {
      const Section* last = &sections_.front();
      for (const auto& s : sections_)
        if (s.endLineEnd > last->endLineEnd) last = &s;
      edits.push_back({last->endLineEnd, last->endLineEnd, eol_ + block});
    } else {
      edits.push_back({objectsClose_, objectsClose_, eol_ + block});
    }
  }

  // Insertions before removals at the same place; new sections before the objects of the place they take.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    if (a.begin != b.begin) return a.begin < b.begin;
    // Ranking insertions first at a shared start lets an object inserted at a removed object's
    // line survive the removal. The stable sort keeps several insertions at one place in the order
    // they were pushed, which is ID order.
    return (a.begin == a.end) > (b.begin == b.end);
  });
  std::string out;
  out.reserve(text_.size() + 4096);
  std::size_t at = 0;
  for (const auto& e : edits) {
    if (e.begin < at) continue;  // inside a range already replaced
    // Text between edits is copied unchanged, and after the loop the rest of the text follows.
    out.append(text_, at, e.begin - at);
    out += e.text;
    at = e.end;
  }
  out.append(text_, at, std::string::npos);
  return out;
}

}  // namespace velto::base::apple
