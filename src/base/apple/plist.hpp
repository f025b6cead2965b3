// Property lists in their three forms: binary ("bplist00") and XML read through libplist, and the old text form
// (OpenStep, with GNUstep's typed values) read by a strict reader of our own, all into one value type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace velto::base::apple {

// The kinds of property-list values.
enum class PlistKind { String, Integer, Real, Boolean, Date, Data, Array, Dictionary };

// A date, as seconds since 2001-01-01T00:00:00Z (the property lists' own epoch).
struct PlistDate {
  double SecondsSince2001 = 0;
  bool operator==(const PlistDate&) const = default;
};

// The bytes of a data item.
struct PlistData {
  std::string Bytes;
  bool operator==(const PlistData&) const = default;
};

// One property-list value; arrays and dictionaries hold further values.
class PlistValue {
 public:
  using Array = std::vector<PlistValue>;
  // Members in document order, each key once (a repeated key keeps its last value in the first key's place).
  using Dictionary = std::vector<std::pair<std::string, PlistValue>>;

  PlistValue() : value_(std::string()) {}
  PlistValue(std::string s) : value_(std::move(s)) {}
  PlistValue(const char* s) : value_(std::string(s)) {}
  PlistValue(std::int64_t i) : value_(i) {}
  PlistValue(double d) : value_(d) {}
  PlistValue(bool b) : value_(b) {}
  PlistValue(PlistDate d) : value_(d) {}
  PlistValue(PlistData d) : value_(std::move(d)) {}
  PlistValue(Array a) : value_(std::move(a)) {}
  PlistValue(Dictionary d) : value_(std::move(d)) {}

  PlistKind kind() const { return static_cast<PlistKind>(value_.index()); }
  // The value when it has that kind, else nullptr.
  const std::string* string() const { return std::get_if<std::string>(&value_); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value_); }
  const double* real() const { return std::get_if<double>(&value_); }
  const bool* boolean() const { return std::get_if<bool>(&value_); }
  const PlistDate* date() const { return std::get_if<PlistDate>(&value_); }
  const PlistData* data() const { return std::get_if<PlistData>(&value_); }
  const Array* array() const { return std::get_if<Array>(&value_); }
  Array* array() { return std::get_if<Array>(&value_); }
  const Dictionary* dictionary() const { return std::get_if<Dictionary>(&value_); }
  // The member `key` of a dictionary; nullptr when absent or when this is no dictionary.
  const PlistValue* find(std::string_view key) const;
  PlistValue* find(std::string_view key);
  // Sets a dictionary member, replacing the value of an existing key (this must be a dictionary).
  void set(std::string key, PlistValue value);

  bool operator==(const PlistValue& other) const;

 private:
  // In the order of PlistKind.
  std::variant<std::string, std::int64_t, double, bool, PlistDate, PlistData, Array, Dictionary> value_;
};

// The form a property list was written in.
enum class PlistFormat { Binary, Xml, Text };

// The form of `bytes`: binary when they start with "bplist", XML when (after a UTF-8 byte order mark and white
// space) they start with "<?", "<!" or "<plist", else text.
PlistFormat detectPlistFormat(std::string_view bytes);

// Decodes a property list of any form, strictly: XML must be well formed with one <plist> root, the text form must
// follow its grammar to the end. Errors: "plist: invalid binary property list", "plist: invalid XML property list:
// <reason>", and those of decodeTextPlist.
Result<PlistValue> decodePlist(std::string_view bytes);

// decodePlist of a document whose root must be a dictionary; otherwise "plist: the root is <kind>, not a
// dictionary".
Result<PlistValue> decodePlistDictionary(std::string_view bytes);

// The XML form of a property list as Apple's tools write it (the XML declaration, the DOCTYPE, members in their
// order, one tab per level, a final line break). Text that XML cannot carry (control characters other than tab and
// line breaks) is refused: "plist: a string holds a character that XML cannot carry".
Result<std::string> encodeXmlPlist(const PlistValue& value);

// The kind's name in messages: "a string", "an integer", "an array", ...
const char* describeKind(PlistKind kind);

// Decodes the text form: dictionaries { key = value; }, arrays ( a, b ), quoted and unquoted strings, <hex> data,
// GNUstep's <*I..>, <*R..>, <*B..> and <*D..> values, // and /* */ comments; a document of "key = value;" entries
// without braces reads as a dictionary. Errors: "plist: line %d: <what went wrong>".
Result<PlistValue> decodeTextPlist(std::string_view bytes);

}  // namespace velto::base::apple
