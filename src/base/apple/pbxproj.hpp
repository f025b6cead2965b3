// project.pbxproj, the old-style property list that holds an Xcode project: a reader that keeps where every object
// stands in the file, and a writer that changes only the objects an edit touched. An unchanged project is written
// back byte for byte; a changed object is written in Xcode's own layout in its place, a removed one leaves with its
// line, and a new one goes into its section (sections by type name, objects by ID, as Xcode orders them).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace velto::base::apple {

// One value of the file: a string (an object ID, a name, a number: the format has no other scalars), a data item
// (<hex>, kept as written), an array or a dictionary. A string keeps the text it was written as, so that it is
// written back the same, and the /* */ annotation that followed it (Xcode's reference comments).
class PbxValue {
 public:
  enum class Kind { String, Data, Array, Dictionary };
  using Array = std::vector<PbxValue>;
  using Member = std::pair<PbxValue, PbxValue>;  // key (a string) and value

  PbxValue() = default;
  PbxValue(std::string text, std::string comment = "");  // a string
  PbxValue(const char* text) : PbxValue(std::string(text)) {}
  static PbxValue array(Array items = {});
  static PbxValue dictionary(std::vector<Member> members = {});
  // A data item from its text as written, brackets included.
  static PbxValue data(std::string written);
  // A string with the text it was written as (quoted or not); for the reader.
  static PbxValue written(std::string text, std::string raw);

  Kind kind() const { return kind_; }
  bool isString() const { return kind_ == Kind::String; }
  // The text of a string (the bytes of a data item as written); empty for arrays and dictionaries.
  const std::string& text() const { return text_; }
  // How the string was written in the file; empty for one made here.
  const std::string& raw() const { return raw_; }
  const std::string& comment() const { return comment_; }
  void setComment(std::string comment) { comment_ = std::move(comment); }

  // The items of an array (empty for other kinds).
  const Array& items() const { return items_; }
  Array& items() { return items_; }
  // The members of a dictionary in file order.
  const std::vector<Member>& members() const { return members_; }

  // The value of a dictionary's member, or nullptr (also when this is no dictionary).
  const PbxValue* find(std::string_view key) const;
  PbxValue* find(std::string_view key);
  // The text of a string member, or "" when it is absent or no string.
  const std::string& stringAt(std::string_view key) const;
  // Sets a dictionary member: an existing key keeps its place, a new one goes before the first key that sorts after
  // it ("isa" stays first), so the sorted dictionaries that Xcode writes stay sorted.
  void set(std::string_view key, PbxValue value);
  // Removes a dictionary member; true when there was one.
  bool erase(std::string_view key);

  // Equal kinds and texts, items and members in order; how strings were written and their comments do not count.
  bool operator==(const PbxValue& other) const;

 private:
  Kind kind_ = Kind::String;
  std::string text_;
  std::string raw_;
  std::string comment_;
  Array items_;
  std::vector<Member> members_;
};

// A parsed project.pbxproj: the objects by ID, the root object's ID, and the file's text for writing back.
class PbxProject {
 public:
  // Limits of what the reader takes: bigger files and deeper nesting are refused before anything is built.
  static constexpr std::size_t kMaxBytes = 64 * 1024 * 1024;
  static constexpr std::size_t kMaxDepth = 64;

  // Reads the text of a project.pbxproj. Errors: "pbxproj: line %d: <what>" for the syntax, and "pbxproj: ..."
  // when the file is too large, nested too deep, has no objects table or root object, defines an object twice or
  // holds an object that is no dictionary with an "isa".
  static Result<PbxProject> parse(std::string text);

  // The file's text with the edits made since parse: the original bytes when nothing changed.
  std::string serialize() const;

  // The ID of the root object (the PBXProject).
  const std::string& rootObject() const { return rootObject_; }
  // The "objectVersion" of the file, e.g. "54" or "77".
  const std::string& objectVersion() const { return objectVersion_; }

  // The object of an ID, or nullptr.
  const PbxValue* object(std::string_view id) const;
  PbxValue* object(std::string_view id);
  // The "isa" of an object, or "".
  const std::string& isa(std::string_view id) const;
  // The IDs of all objects, sorted.
  std::vector<std::string> objectIds() const;

  // Adds an object (a dictionary with an "isa") under a new ID with the comment that follows the ID in the file.
  void addObject(const std::string& id, PbxValue object, std::string comment);
  // Removes an object; references to it are the caller's to remove.
  void removeObject(std::string_view id);

  // An ID for a new object, derived from `seed` (what the object is, e.g. its role and path) so that the same edit
  // gives the same IDs on every run and machine: 24 upper-case hex digits of a hash, taken further along when an
  // object already has them.
  std::string derivedId(std::string_view seed) const;

 private:
  // Where an object stood in the file, and what it was.
  struct Original {
    PbxValue value;
    std::size_t entryBegin = 0, entryEnd = 0;  // from its ID to its ";"
    std::size_t lineBegin = 0, lineEnd = 0;    // the whole line(s) it takes, when it has them to itself
    std::string indent;
    std::string rawId;  // the ID as written
  };
  struct Entry {
    std::optional<PbxValue> value;  // none once removed
    std::string comment;
    std::optional<Original> original;
  };
  // A "/* Begin X section */" ... "/* End X section */" pair of the objects table.
  struct Section {
    std::string isa;
    std::size_t beginLine = 0, beginLineEnd = 0, endLine = 0, endLineEnd = 0;
  };
  friend class PbxParser;

  std::string text_;
  std::map<std::string, Entry, std::less<>> objects_;
  std::vector<Section> sections_;
  std::size_t objectsClose_ = 0;  // where the line of the objects table's "}" starts
  std::string eol_ = "\n";
  std::string rootObject_;
  std::string objectVersion_;
};

// A string as the file writes it: unquoted when it is made only of letters, digits and "_$./" (and is not empty
// and holds no "//" or "/*"), else in double quotes with \" \\ \n \t and \r escaped and other bytes as they are.
std::string quotePbxString(std::string_view text);

}  // namespace velto::base::apple
