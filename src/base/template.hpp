// Text templates with the syntax and the observable behaviour of Go's text/template: every generated file,
// the check report layout and the Ruby script are rendered through this engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace velto::base::tmpl {

class Value;
struct Record;
struct Function;

using List = std::vector<Value>;
// Map keys are strings; a range visits them in ascending byte order.
using Map = std::map<std::string, Value, std::less<>>;

// What a Value holds. Nil stands for Go's nil and for a missing map entry alike.
enum class Kind { Nil, Bool, Int, Float, String, List, Map, Record, Function };

// A dynamically typed value handed to a template: the data, variables, literals and function results.
// Copies are cheap: lists, maps, records and functions are shared, never modified after construction.
class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>) Value(I i)
      : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s ? s : "")) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(List items);
  Value(Map items);
  Value(Record record);
  Value(Function function);

  // A list of any element type a Value can be built from, e.g. std::vector<std::string>.
  template <class T>
  requires std::is_constructible_v<Value, const T&> Value(const std::vector<T>& items) : Value(convertList(items)) {}
  // A map with string keys, e.g. std::map<std::string, std::string>.
  template <class T, class C, class A>
  requires std::is_constructible_v<Value, const T&> Value(const std::map<std::string, T, C, A>& items)
      : Value(convertMap(items)) {}
  template <class T, class H, class E, class A>
  requires std::is_constructible_v<Value, const T&> Value(const std::unordered_map<std::string, T, H, E, A>& items)
      : Value(convertMap(items)) {}

  // A list written in place: Value::list({"a", 1, true}).
  static Value list(std::initializer_list<Value> items);
  // A map written in place: Value::map({{"key", "value"}}).
  static Value map(std::initializer_list<std::pair<const std::string, Value>> items);
  // A record with a type name (shown in errors, e.g. "packer.GradleData") and fields in declaration order.
  static Value record(std::string typeName, std::initializer_list<std::pair<std::string, Value>> fields);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNil() const { return kind() == Kind::Nil; }

  // The held value; calling the accessor of another kind is a programming error (std::bad_variant_access).
  bool asBool() const { return std::get<bool>(v_); }
  std::int64_t asInt() const { return std::get<std::int64_t>(v_); }
  double asFloat() const { return std::get<double>(v_); }
  const std::string& asString() const { return std::get<std::string>(v_); }
  const List& asList() const;
  const Map& asMap() const;
  const Record& asRecord() const;
  const Function& asFunction() const;

  // The field of a record or the entry of a map with that name, or nullptr.
  const Value* find(std::string_view name) const;
  // The element kind a list or map was declared with (from a typed C++ container), or Nil when unknown.
  Kind elementKind() const;

  // The Go-style type name used in messages: "string", "int", "float64", "bool", "[]string",
  // "map[string]string", "[]interface {}", a record's own type name, "<nil>".
  std::string typeName() const;
  // The text Go's fmt.Sprint gives: "[a b]", "map[k:v]", "{x 1}", nil as "<nil>".
  std::string toString() const;
  // Go's truth: false for nil, false, 0, 0.0 and empty strings, lists and maps; true otherwise.
  bool truth() const;

 private:
  struct ListData;
  struct MapData;

  template <class Container>
  static Value convertList(const Container& items);
  template <class Container>
  static Value convertMap(const Container& items);
  template <class T>
  static constexpr Kind kindOf();
  static Value makeList(List items, Kind element);
  static Value makeMap(Map items, Kind element);

  std::variant<std::monostate, bool, std::int64_t, double, std::string, std::shared_ptr<const ListData>,
               std::shared_ptr<const MapData>, std::shared_ptr<const Record>, std::shared_ptr<const Function>>
      v_;
};

// A record: Go's struct value, read as .Field. Unknown fields are execution errors.
struct Record {
  std::string typeName;
  std::vector<std::pair<std::string, Value>> fields;

  // The field's value, or nullptr when the record has no such field.
  const Value* find(std::string_view name) const;
};

// A function callable from templates (by name when registered, or with `call` when held in data).
// An error it returns stops the execution as "error calling NAME: <error>".
struct Function {
  using Call = std::function<Result<Value>(std::span<const Value> args)>;

  Call call;
  int minArgs = 0;   // fewest arguments accepted
  int maxArgs = -1;  // most arguments accepted; -1 for any number

  // A function taking exactly `arity` arguments.
  static Function fixed(int arity, Call call) { return Function{std::move(call), arity, arity}; }
  // A function taking `minArgs` arguments or more.
  static Function variadic(int minArgs, Call call) { return Function{std::move(call), minArgs, -1}; }
};

// Functions registered by name at parse time, as Go's Funcs; they take precedence over the built-ins.
using FuncMap = std::map<std::string, Function, std::less<>>;

// How the output of actions is written: as it is, or escaped for HTML text as Go's html/template does
// (" & ' + < > and NUL become &#34; &amp; &#39; &#43; &lt; &gt; and U+FFFD; nil prints as nothing).
enum class Escaping { None, Html };

struct Options {
  std::string leftDelim = "{{";  // an empty delimiter means the default
  std::string rightDelim = "}}";
  FuncMap funcs;
  Escaping escaping = Escaping::None;
  // Bound on the number of actions, control structures and template calls one execution may run;
  // 0 means no bound. Exceeding it is an execution error.
  std::size_t maxSteps = 0;
};

// Receives the output piece by piece; a failure stops the execution and is returned unchanged.
using Writer = std::function<Status(std::string_view)>;

namespace detail {
struct TemplateSet;
}

// A parsed template with the templates it defines; parse once, execute many times (also concurrently).
class Template {
 public:
  // Parses `text` as the template `name`. Errors read as Go's, e.g.
  // `template: build.gradle:3: unexpected "}" in operand`.
  static Result<Template> parse(std::string_view name, std::string_view text, const Options& options = {});

  const std::string& name() const { return name_; }
  // Whether a template of that name (the main one or one from define/block) exists.
  bool defines(std::string_view name) const;

  // Executes the template with `data` as dot and $. Output is appended as it is produced, so what was
  // written before a failure stays written. Errors read as
  // `template: NAME:LINE:COL: executing "NAME" at <.x>: ...`.
  Status execute(std::string& out, const Value& data) const;
  Status execute(std::ostream& out, const Value& data) const;
  Status execute(const Writer& out, const Value& data) const;
  // Executes the associated template `name`.
  Status executeTemplate(std::string& out, std::string_view name, const Value& data) const;
  Status executeTemplate(const Writer& out, std::string_view name, const Value& data) const;
  // The whole output, or the error.
  Result<std::string> render(const Value& data) const;

 private:
  Template(std::shared_ptr<const detail::TemplateSet> set, std::string name)
      : set_(std::move(set)), name_(std::move(name)) {}

  std::shared_ptr<const detail::TemplateSet> set_;
  std::string name_;
};

// Go's template.HTMLEscapeString: " ' & < > and NUL replaced (the `html` function).
std::string htmlEscape(std::string_view s);
// Go's fmt.Sprintf over template values, with the verbs %v %s %d %q %t %x %X %o %b %c %U %e %f %g %T,
// flags, width and precision.
std::string sprintf(std::string_view format, std::span<const Value> args);

// ---- implementation details of the container conversions ----

struct Value::ListData {
  List items;
  Kind element = Kind::Nil;
};

struct Value::MapData {
  Map items;
  Kind element = Kind::Nil;
};

template <class T>
constexpr Kind Value::kindOf() {
  if constexpr (std::is_same_v<T, bool>)
    return Kind::Bool;
  else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, char>)
    return Kind::Int;
  else if constexpr (std::is_floating_point_v<T>)
    return Kind::Float;
  else if constexpr (std::is_convertible_v<T, std::string_view>)
    return Kind::String;
  else
    return Kind::Nil;
}

template <class Container>
Value Value::convertList(const Container& items) {
  List out;
  out.reserve(items.size());
  for (const auto& item : items) out.emplace_back(item);
  return makeList(std::move(out), kindOf<typename Container::value_type>());
}

template <class Container>
Value Value::convertMap(const Container& items) {
  Map out;
  for (const auto& [key, item] : items) out.emplace(key, Value(item));
  return makeMap(std::move(out), kindOf<typename Container::mapped_type>());
}

}  // namespace velto::base::tmpl
