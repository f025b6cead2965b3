// Execution of template trees and the built-in functions, with Go's text/template semantics and messages.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/template_tree.hpp"

namespace velto::base::tmpl::detail {

namespace {

// How deeply control structures and template calls may nest while executing.
constexpr int kMaxExecDepth = 1000;

// Unwinds an execution that failed; caught at the entry and returned as the error.
struct ExecFailure {
  // The error carried out of a failed run; executeTree returns it as the failing Status.
  Error error;
};

// ---- built-in functions ----

// Go's kinds for comparisons: bool, int, float, string; everything else cannot be ordered.
enum class Basic { Invalid, Bool, Int, Float, String };

// Sorts a value into the comparable basic kinds. Records, lists, maps, functions and nil all
// become Invalid, which sends equality to equalOther and makes lessThan fail.
Basic basicKind(const Value& v) {
  switch (v.kind()) {
    case Kind::Bool: return Basic::Bool;
    case Kind::Int: return Basic::Int;
    case Kind::Float: return Basic::Float;
    case Kind::String: return Basic::String;
    default: return Basic::Invalid;
  }
}

// Equality of two values that are not of a basic kind (records, lists, maps, functions, nil).
Result<bool> equalOther(const Value& a, const Value& b) {
  // A nil on either side lets the kinds differ, so comparing nil with a list gives unequal rather
  // than an error.
  bool sameKind = a.kind() == b.kind();
  if (!sameKind && !a.isNil() && !b.isNil())
    return fail(base::errorf("non-comparable types %s: %s, %s: %s", formatValue(a), a.typeName(), b.typeName(),
                             formatValue(b)));
  // Two nils are equal; exactly one nil gives false.
  if (a.isNil() || b.isNil()) return a.isNil() && b.isNil();
  // Both sides now share a kind. Only records are compared field by field; lists, maps and
  // functions fail here.
  if (a.kind() != Kind::Record) return fail(base::errorf("non-comparable type %s: %s", formatValue(b), b.typeName()));
  const Record& ra = a.asRecord();
  const Record& rb = b.asRecord();
  // Records with different type names or field counts are unequal, not an error. Fields are paired
  // by position, not looked up by name.
  if (ra.typeName != rb.typeName || ra.fields.size() != rb.fields.size()) return false;
  for (std::size_t i = 0; i < ra.fields.size(); ++i) {
    const Value& x = ra.fields[i].second;
    const Value& y = rb.fields[i].second;
    // Fields of different basic kinds make the records unequal without an error: an Int 1 against
    // a Float 1.0 gives false.
    Basic kx = basicKind(x), ky = basicKind(y);
    if (kx != ky) return false;
    bool same = false;
    switch (kx) {
      case Basic::Bool: same = x.asBool() == y.asBool(); break;
      case Basic::Int: same = x.asInt() == y.asInt(); break;
      case Basic::Float: same = x.asFloat() == y.asFloat(); break;
      case Basic::String: same = x.asString() == y.asString(); break;
      // Non-basic fields recurse, and a failure inside is reported as a failure of the outer
      // comparison.
      case Basic::Invalid: {
        auto r = equalOther(x, y);
        if (!r) return fail(base::errorf("non-comparable type %s: %s", formatValue(b), b.typeName()));
        same = *r;
      }
    }
    if (!same) return false;
  }
  return true;
}

// eq is true when the first argument equals any later one, checked left to right. For example, eq
// 1 2 1 compares 1 with 2 (false), then 1 with 1, and returns true. The table allows one argument,
// so a lone argument fails here.
Result<Value> builtinEq(std::span<const Value> args) {
  if (args.size() < 2) return fail("missing argument for comparison");
  const Value& a = args[0];
  Basic k1 = basicKind(a);
  for (const Value& b : args.subspan(1)) {
    Basic k2 = basicKind(b);
    bool truth = false;
    // With different kinds the result is an error unless either side is nil. In that case the pair
    // counts as unequal and the scan goes on.
    if (k1 != k2) {
      if (!a.isNil() && !b.isNil())
        return fail(base::errorf("incompatible types for comparison: %s and %s", a.typeName(), b.typeName()));
    } else {
      switch (k1) {
        case Basic::Bool: truth = a.asBool() == b.asBool(); break;
        case Basic::Int: truth = a.asInt() == b.asInt(); break;
        case Basic::Float: truth = a.asFloat() == b.asFloat(); break;
        case Basic::String: truth = a.asString() == b.asString(); break;
        case Basic::Invalid: {
          auto r = equalOther(a, b);
          if (!r) return fail(r.error());
          truth = *r;
        }
      }
    }
    // The first match ends the loop, so later arguments are never compared or type checked: eq 1 1
    // "x" is true with no error.
    if (truth) return Value(true);
  }
  return Value(false);
}

Result<bool> lessThan(const Value& a, const Value& b) {
  // Ordering needs the same kind on both sides. Bools are valid for eq but reach the default
  // below, so ordering them fails. Strings compare bytewise through std::string's operator<.
  Basic k1 = basicKind(a), k2 = basicKind(b);
  if (k1 == Basic::Invalid || k2 == Basic::Invalid) return fail("invalid type for comparison");
  if (k1 != k2) return fail(base::errorf("incompatible types for comparison: %s and %s", a.typeName(), b.typeName()));
  switch (k1) {
    case Basic::Int: return a.asInt() < b.asInt();
    case Basic::Float: return a.asFloat() < b.asFloat();
    case Basic::String: return a.asString() < b.asString();
    default: return fail("invalid type for comparison");
  }
}

Result<Value> builtinNe(std::span<const Value> args) {
  // Negates eq; errors from eq pass through unchanged. The table fixes the arity at two, so this
  // is !(a == b).
  auto eq = builtinEq(args);
  if (!eq) return eq;
  return Value(!eq->asBool());
}

Result<Value> builtinLt(std::span<const Value> args) {
  // evalCall has already enforced exactly two arguments, so args[0] and args[1] exist.
  auto lt = lessThan(args[0], args[1]);
  if (!lt) return fail(lt.error());
  return Value(*lt);
}

Result<Value> builtinLe(std::span<const Value> args) {
  // le is lt or eq. eq runs only when lt is false, and lessThan has already rejected mismatched or
  // unordered kinds.
  auto lt = lessThan(args[0], args[1]);
  if (!lt) return fail(lt.error());
  if (*lt) return Value(true);
  return builtinEq(args);
}

Result<Value> builtinGt(std::span<const Value> args) {
  // gt is the negation of le, so it reports le's errors.
  auto le = builtinLe(args);
  if (!le) return le;
  return Value(!le->asBool());
}

Result<Value> builtinGe(std::span<const Value> args) {
  // ge is the negation of lt, which needs no separate equality test for these kinds: ge 3 3 gives
  // lt false, so true.
  auto lt = lessThan(args[0], args[1]);
  if (!lt) return fail(lt.error());
  return Value(!*lt);
}

// Uses the same truth test that if and with use.
Result<Value> builtinNot(std::span<const Value> args) { return Value(!args[0].truth()); }

// Gives the byte count for strings, the element count for lists and the entry count for maps. Nil
// gets its own message, separate from other kinds.
Result<Value> builtinLen(std::span<const Value> args) {
  const Value& v = args[0];
  switch (v.kind()) {
    case Kind::String: return Value(v.asString().size());
    case Kind::List: return Value(v.asList().size());
    case Kind::Map: return Value(v.asMap().size());
    case Kind::Nil: return fail("reflect: call of reflect.Value.Type on zero Value");
    default: return fail(base::errorf("len of type %s", v.typeName()));
  }
}

// An index into a list or string of length `cap`.
Result<std::int64_t> indexArg(const Value& index, std::size_t cap) {
  // Only Int values can index; nil and other kinds fail with different messages.
  if (index.isNil()) return fail("cannot index slice/array with nil");
  if (index.kind() != Kind::Int) return fail(base::errorf("cannot index slice/array with type %s", index.typeName()));
  std::int64_t x = index.asInt();
  // Accepts 0 through cap inclusive, because a slice bound may equal the length; index rejects cap
  // itself separately. With cap 3, the value 3 passes and 4 fails with "index out of range: 4".
  if (x < 0 || static_cast<std::uint64_t>(x) > cap) return fail(base::errorf("index out of range: %d", x));
  return x;
}

// The value a Go map of this element kind gives for a missing key.
Value zeroOf(Kind kind) {
  // Kinds without a basic zero yield a nil Value.
  switch (kind) {
    case Kind::Bool: return false;
    case Kind::Int: return 0;
    case Kind::Float: return 0.0;
    case Kind::String: return "";
    default: return {};
  }
}

// Each index applies to the result of the previous one, so index m "a" 2 reads m["a"][2]. With no
// indexes the item comes back unchanged.
Result<Value> builtinIndex(std::span<const Value> args) {
  Value item = args[0];
  if (item.isNil()) return fail("index of untyped nil");
  for (const Value& index : args.subspan(1)) {
    switch (item.kind()) {
      case Kind::List:
      case Kind::String: {
        bool isList = item.kind() == Kind::List;
        std::size_t size = isList ? item.asList().size() : item.asString().size();
        auto x = indexArg(index, size);
        if (!x) return fail(x.error());
        // A value equal to size passed indexArg but cannot address an element. index "abc" 3 fails
        // here, while index "abc" 4 already failed in indexArg.
        if (static_cast<std::size_t>(*x) == size)
          return fail(isList ? "reflect: slice index out of range" : "reflect: string index out of range");
        // Indexing a string gives the byte as an integer value, not a one-character string.
        item = isList ? item.asList()[*x] : Value(static_cast<unsigned char>(item.asString()[*x]));
        break;
      }
      case Kind::Map: {
        // Map keys must be strings; nil and other kinds get different messages.
        if (index.isNil()) return fail("value is nil; should be of type string");
        if (index.kind() != Kind::String)
          return fail(base::errorf("value has type %s; should be string", index.typeName()));
        const Value* found = item.find(index.asString());
        // A missing key gives the zero of the map's element kind, so a map of ints yields 0 rather
        // than nil.
        item = found ? *found : zeroOf(item.elementKind());
        break;
      }
      // Only a nil produced by an earlier index reaches this, since the starting item was checked
      // above.
      case Kind::Nil: return fail("index of nil pointer");
      default: return fail(base::errorf("can't index item of type %s", item.typeName()));
    }
  }
  return item;
}

Result<Value> builtinSlice(std::span<const Value> args) {
  // slice x i j k follows x[i:j:k]. With no indexes the whole item is returned as a copy.
  const Value& item = args[0];
  std::span<const Value> indexes = args.subspan(1);
  if (item.isNil()) return fail("slice of untyped nil");
  // At most three indexes are allowed, and a string accepts at most two.
  if (indexes.size() > 3) return fail(base::errorf("too many slice indexes: %d", indexes.size()));
  std::size_t cap;
  if (item.kind() == Kind::String) {
    if (indexes.size() == 3) return fail("cannot 3-index slice a string");
    cap = item.asString().size();
  } else if (item.kind() == Kind::List) {
    cap = item.asList().size();
  } else {
    return fail(base::errorf("can't slice item of type %s", item.typeName()));
  }
  // The defaults are low 0 and high and max both cap. For example, slice "hello" 1 gives idx
  // {1,5,5} and returns "ello".
  std::int64_t idx[3] = {0, static_cast<std::int64_t>(cap), static_cast<std::int64_t>(cap)};
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    auto x = indexArg(indexes[i], cap);
    if (!x) return fail(x.error());
    idx[i] = *x;
  }
  // low may not exceed high, so slice "abc" 2 1 fails with "invalid slice index: 2 > 1". With
  // three indexes, high may not exceed max as well.
  if (idx[0] > idx[1]) return fail(base::errorf("invalid slice index: %d > %d", idx[0], idx[1]));
  if (indexes.size() == 3 && idx[1] > idx[2]) return fail(base::errorf("invalid slice index: %d > %d", idx[1], idx[2]));
  // Offsets count bytes, so a multi-byte character can be split.
  if (item.kind() == Kind::String) return Value(item.asString().substr(idx[0], idx[1] - idx[0]));
  const List& list = item.asList();
  // Copies the elements from low up to, but not including, high. The third index is only validated
  // and plays no part in the result.
  return Value(List(list.begin() + idx[0], list.begin() + idx[1]));
}

// The text of the arguments of html: a nil argument shows as "<no value>".
std::string escaperText(std::span<const Value> args) {
  // A single string argument is escaped as it is. Anything else is joined by sprint after each nil
  // is replaced.
  if (args.size() == 1 && args[0].kind() == Kind::String) return args[0].asString();
  std::vector<Value> shown(args.begin(), args.end());
  for (Value& v : shown) {
    if (v.isNil()) v = "<no value>";
  }
  return sprint(shown);
}

Result<Value> builtinHtml(std::span<const Value> args) { return Value(htmlEscape(escaperText(args))); }
Result<Value> builtinPrint(std::span<const Value> args) { return Value(sprint(args)); }
Result<Value> builtinPrintln(std::span<const Value> args) { return Value(sprintln(args)); }
Result<Value> builtinPrintf(std::span<const Value> args) {
  // For calls made through evalCall, requireString has already checked that args[0] is a string.
  return Value(tmpl::sprintf(args[0].asString(), args.subspan(1)));
}

// and, or and call are evaluated by the executor itself; these entries give their arity.
Result<Value> builtinUnreachable(std::span<const Value>) { return fail("internal error"); }

// A table entry whose arity bounds evalCall checks before calling fn; a maxArgs of -1 means no
// upper limit.
struct Builtin {
  std::string_view name;
  Result<Value> (*fn)(std::span<const Value>);
  int minArgs;
  int maxArgs;
};

// Searched linearly by findBuiltin. A registered function of the same name in the set takes
// precedence (see evalFunction).
constexpr Builtin kBuiltins[] = {
    {"and", builtinUnreachable, 1, -1},
    {"call", builtinUnreachable, 1, -1},
    {"eq", builtinEq, 1, -1},
    {"ge", builtinGe, 2, 2},
    {"gt", builtinGt, 2, 2},
    {"html", builtinHtml, 0, -1},
    {"index", builtinIndex, 1, -1},
    {"le", builtinLe, 2, 2},
    {"len", builtinLen, 1, 1},
    {"lt", builtinLt, 2, 2},
    {"ne", builtinNe, 2, 2},
    {"not", builtinNot, 1, 1},
    {"or", builtinUnreachable, 1, -1},
    {"print", builtinPrint, 0, -1},
    {"printf", builtinPrintf, 1, -1},
    {"println", builtinPrintln, 0, -1},
    {"slice", builtinSlice, 1, -1},
};

// Returns nullptr for unknown names, which isBuiltin turns into false.
const Builtin* findBuiltin(std::string_view name) {
  for (const Builtin& b : kBuiltins) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

// ---- executor ----

class Executor {
 public:
  // Keeps references only, so the set and the writer must outlive the run.
  Executor(const TemplateSet& set, const Writer& out) : set_(set), out_(out) {}

  // Binds $ to the data at the bottom of the variable stack, then walks the root with the data as
  // dot. Any failure leaves through an ExecFailure exception.
  void run(const Tree& tree, const Value& data) {
    tree_ = &tree;
    vars_.push_back(Variable{"$", data});
    walk(data, *tree.root);
  }

 private:
  // walk returns this so break and continue pass up through list nodes until a range iteration
  // consumes them.
  enum class Flow { Normal, Break, Continue };

  struct Variable {
    // Later entries on the stack shadow earlier ones with the same name. The view points into the
    // parse tree or the "$" literal, so those must outlive the entry.
    std::string_view name;
    Value value;
  };

  // A function to call: a built-in or a registered one.
  struct Callee {
    std::string_view name;
    const Builtin* builtin = nullptr;
    const Function* function = nullptr;
    // After evalFunction's lookup succeeds, exactly one of builtin and function is set; these read
    // from whichever it is.
    int minArgs() const { return builtin ? builtin->minArgs : function->minArgs; }
    int maxArgs() const { return builtin ? builtin->maxArgs : function->maxArgs; }
  };

  using Args = std::span<const NodePtr>;

  // Records the node that error messages point at. Callers set it before any step that may fail.
  void at(const Node& node) { node_ = &node; }

  // Stops the execution with the message, prefixed with where it stopped: "template: NAME:LINE:COL: executing
  // "NAME" at <node>: message".
  template <class... A>
  [[noreturn]] void errorf(FormatString<A...> format, const A&... args) {
    // Caught only in executeTree, which turns it into the returned error.
    throw ExecFailure{Error(located(base::sprintf(format, args...)))};
  }
  // The same for a function's failure, which stays the cause.
  [[noreturn]] void failedCall(std::string_view name, const Error& cause) {
    // The function's error is kept as the cause next to the located message.
    throw ExecFailure{Error(located(base::sprintf("error calling %s: %v", name, cause)), cause)};
  }

  std::string located(const std::string& message) const {
    // Before any node has been reached, only the template name prefixes the message.
    if (node_ == nullptr) return base::sprintf("template: %s: %s", tree_->name, message);
    return base::sprintf("template: %s: executing %q at <%s>: %s", tree_->location(*node_), tree_->name, node_->text(),
                         message);
  }

  void write(std::string_view s) {
    // Empty strings never reach the writer. A writer failure ends the run with the writer's own
    // error, without a location prefix.
    if (s.empty()) return;
    Status st = out_(s);
    if (!st) throw ExecFailure{st.error()};
  }

  void step() {
    // A maxSteps of zero means no limit. Each action, if/with, range, range iteration and template
    // call counts as one step, across the whole run.
    if (set_.maxSteps != 0 && ++steps_ > set_.maxSteps)
      errorf("exceeded maximum number of execution steps (%d)", set_.maxSteps);
  }

  // -- variables --

  Value varValue(std::string_view name) {
    // Searches from the top of the stack, so the innermost declaration wins.
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
      if (it->name == name) return it->value;
    }
    errorf("undefined variable: %s", name);
  }

  void setVar(std::string_view name, Value value) {
    // Assignment with = only updates an existing variable and never creates one, so assigning to
    // an undeclared name fails.
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
      if (it->name == name) {
        it->value = std::move(value);
        return;
      }
    }
    errorf("undefined variable: %s", name);
  }

  // -- statements --

  Flow walk(const Value& dot, const Node& node) {
    at(node);
    switch (node.type) {
      case NodeType::Action: {
        step();
        const auto& action = static_cast<const ActionNode&>(node);
        Value v = evalPipeline(dot, action.pipe.get());
        // An action that declares or assigns variables prints nothing; any other action prints its
        // value.
        if (action.pipe->decl.empty()) printValue(node, v);
        return Flow::Normal;
      }
      // The enclosing list stops walking its remaining children and passes the flow upward.
      case NodeType::Break: return Flow::Break;
      case NodeType::Continue: return Flow::Continue;
      case NodeType::If:
      case NodeType::With: return walkIfOrWith(dot, static_cast<const BranchNode&>(node));
      case NodeType::List:
        for (const auto& child : static_cast<const ListNode&>(node).nodes) {
          Flow f = walk(dot, *child);
          if (f != Flow::Normal) return f;
        }
        return Flow::Normal;
      // Range consumes break and continue itself, so its caller always sees Normal.
      case NodeType::Range: walkRange(dot, static_cast<const BranchNode&>(node)); return Flow::Normal;
      case NodeType::Template: walkTemplate(dot, static_cast<const TemplateNode&>(node)); return Flow::Normal;
      case NodeType::Text: write(static_cast<const TextNode&>(node).value); return Flow::Normal;
      default: errorf("unknown node: %s", node.text());
    }
  }

  // Counts one level of statement nesting for as long as it lives.
  struct Nesting {
    explicit Nesting(Executor& e) : exec(e) {
      // Caps the nesting of if, with, range and template calls, which also bounds recursion
      // through templates that call themselves.
      if (++exec.depth_ > kMaxExecDepth) exec.errorf("exceeded maximum template depth (%d)", kMaxExecDepth);
    }
    ~Nesting() { --exec.depth_; }
    Executor& exec;
  };

  Flow walkIfOrWith(const Value& dot, const BranchNode& node) {
    step();
    Nesting nesting(*this);
    // Variables declared in the condition or the body are dropped by truncating back to mark, so
    // they do not reach later siblings.
    std::size_t mark = vars_.size();
    Value v = evalPipeline(dot, node.pipe.get());
    Flow f = Flow::Normal;
    if (v.truth()) {
      // Under with, the truthy value becomes dot for the body; the else branch keeps the outer
      // dot.
      f = walk(node.type == NodeType::With ? v : dot, *node.list);
    } else if (node.elseList) {
      f = walk(dot, *node.elseList);
    }
    vars_.resize(mark);
    // A break or continue inside if/with travels on to the enclosing range.
    return f;
  }

  void walkRange(const Value& dot, const BranchNode& r) {
    step();
    Nesting nesting(*this);
    at(r);
    // outer is taken before the range pipeline declares anything, and mark after. Loop variables
    // like $i and $e therefore survive every iteration, while declarations made in the body are
    // dropped.
    std::size_t outer = vars_.size();
    Value v = evalPipeline(dot, r.pipe.get());
    std::size_t mark = vars_.size();
    const PipeNode& pipe = *r.pipe;
    // Returns false when the body asked to break.
    auto oneIteration = [&](const Value& index, const Value& elem) {
      step();
      if (!pipe.decl.empty()) {
        // With =, existing variables are updated by name: the first gets the index when two are
        // named, otherwise the element.
        if (pipe.isAssign) {
          setVar(pipe.decl[0]->ident[0], pipe.decl.size() > 1 ? index : elem);
        } else {
          // With :=, the pipeline pushed its variables last, so the top slot is the element. For
          // range $i, $e := x, $e sits at size-1 and $i at size-2.
          vars_[vars_.size() - 1].value = elem;
        }
      }
      if (pipe.decl.size() > 1) {
        if (pipe.isAssign)
          setVar(pipe.decl[1]->ident[0], elem);
        else
          vars_[vars_.size() - 2].value = index;
      }
      // The element becomes dot. A continue only ends this walk early, and the loop moves to the
      // next item.
      Flow f = walk(elem, *r.list);
      vars_.resize(mark);
      return f != Flow::Break;
    };
    bool ranOver = false;
    switch (v.kind()) {
      case Kind::List: {
        const List& items = v.asList();
        // Set before looping, so a break on the first item still counts as iterating and
        // suppresses else.
        ranOver = !items.empty();
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (!oneIteration(Value(i), items[i])) break;
        }
        break;
      }
      case Kind::Map: {
        const Map& items = v.asMap();
        ranOver = !items.empty();
        for (const auto& [key, item] : items) {
          if (!oneIteration(Value(key), item)) break;
        }
        break;
      }
      // Nil runs no iterations, so only the else branch can run.
      case Kind::Nil: break;
      default: errorf("range can't iterate over %s", formatValue(v));
    }
    // Else sees the outer dot.
    if (!ranOver && r.elseList) walk(dot, *r.elseList);
    vars_.resize(outer);
  }

  void walkTemplate(const Value& dot, const TemplateNode& t) {
    step();
    at(t);
    auto it = set_.trees.find(t.name);
    // The name is resolved before the depth check and before the argument pipeline is evaluated.
    if (it == set_.trees.end()) errorf("template %q not defined", t.name);
    Nesting nesting(*this);
    Value newDot = evalPipeline(dot, t.pipe.get());
    // The called template sees no variables of the caller, only its own $.
    std::vector<Variable> saved;
    // The caller's variables move aside and come back afterwards. Inside, $ is the argument, or
    // nil when the call has no pipeline.
    saved.swap(vars_);
    vars_.push_back(Variable{"$", newDot});
    const Tree* caller = tree_;
    // Switching tree_ makes errors inside name the called template.
    tree_ = it->second.get();
    walk(newDot, *tree_->root);
    tree_ = caller;
    vars_.swap(saved);
  }

  void printValue(const Node& node, const Value& v) {
    at(node);
    // Function values cannot be printed.
    if (v.kind() == Kind::Function) errorf("can't print %s of type %s", node.text(), v.typeName());
    // In HTML mode nil prints as nothing; otherwise it prints as "<no value>".
    if (set_.escaping == Escaping::Html) {
      write(htmlTextEscape(v.isNil() ? std::string() : formatValue(v)));
    } else {
      write(v.isNil() ? std::string("<no value>") : formatValue(v));
    }
  }

  // -- expressions --

  Value evalPipeline(const Value& dot, const PipeNode* pipe) {
    // A missing pipeline yields nil.
    if (pipe == nullptr) return {};
    at(*pipe);
    std::optional<Value> value;
    // Each command after the first receives the previous result as its final argument. In .X |
    // printf "%d", .X is evaluated first, then printf is called with "%d" and .X.
    for (const auto& cmd : pipe->cmds) value = evalCommand(dot, *cmd, value);
    // Every declared variable receives the same final value: := pushes new entries and = updates
    // existing ones.
    for (const auto& variable : pipe->decl) {
      if (pipe->isAssign)
        setVar(variable->ident[0], *value);
      else
        vars_.push_back(Variable{variable->ident[0], *value});
    }
    return std::move(*value);
  }

  void notAFunction(Args args, const std::optional<Value>& final) {
    // A head that is not a function fails if it has its own arguments or receives a piped value.
    if (args.size() > 1 || final) errorf("can't give argument to non-function %s", args[0]->text());
  }

  Value evalCommand(const Value& dot, const CommandNode& cmd, const std::optional<Value>& final) {
    // Fields, chains, identifiers, pipelines and variables can take arguments and are dispatched
    // with them. Every other head is a constant or dot and must stand alone.
    const Node& first = *cmd.args[0];
    switch (first.type) {
      case NodeType::Field: return evalFieldNode(dot, static_cast<const FieldNode&>(first), cmd.args, final);
      case NodeType::Chain: return evalChainNode(dot, static_cast<const ChainNode&>(first), cmd.args, final);
      case NodeType::Identifier:
        return evalFunction(dot, static_cast<const IdentifierNode&>(first), cmd, cmd.args, final);
      case NodeType::Pipe:
        notAFunction(cmd.args, final);
        return evalPipeline(dot, static_cast<const PipeNode*>(&first));
      case NodeType::Variable: return evalVariableNode(static_cast<const VariableNode&>(first), cmd.args, final);
      default: break;
    }
    at(first);
    notAFunction(cmd.args, final);
    switch (first.type) {
      case NodeType::Bool: return static_cast<const BoolNode&>(first).value;
      case NodeType::Dot: return dot;
      // errorf never returns, so there is no fall-through.
      case NodeType::Nil: errorf("nil is not a command");
      case NodeType::Number: return numberValue(static_cast<const NumberNode&>(first));
      case NodeType::String: return static_cast<const StringNode&>(first).value;
      default: errorf("can't evaluate command %q", first.text());
    }
  }

  Value numberValue(const NumberNode& n) {
    at(n);
    // An overflowing literal is accepted by the tree but fails when it is evaluated.
    if (n.overflowsInt) errorf("%s overflows int", n.source);
    return n.value;
  }

  Value evalFieldNode(const Value& dot, const FieldNode& field, Args args, const std::optional<Value>& final) {
    at(field);
    return evalFieldChain(dot, field.ident, args, final);
  }

  Value evalChainNode(const Value& dot, const ChainNode& chain, Args args, const std::optional<Value>& final) {
    at(chain);
    // (nil).X is rejected before anything is evaluated.
    if (chain.node->type == NodeType::Nil) errorf("indirection through explicit nil in %s", chain.text());
    Value receiver = evalArg(dot, *chain.node);
    return evalFieldChain(receiver, chain.fields, args, final);
  }

  Value evalVariableNode(const VariableNode& variable, Args args, const std::optional<Value>& final) {
    at(variable);
    Value value = varValue(variable.ident[0]);
    if (variable.ident.size() == 1) {
      notAFunction(args, final);
      return value;
    }
    // For $x.A.B, the variable's value is the receiver of the remaining names.
    return evalFieldChain(value, std::span(variable.ident).subspan(1), args, final);
  }

  // .X.Y.Z: every name but the last is a plain field; the last one sees the arguments.
  Value evalFieldChain(Value receiver, std::span<const std::string> ident, Args args,
                       const std::optional<Value>& final) {
    // Intermediate names never get arguments. In .A.B "x", .A is read plainly, then B receives the
    // argument and fails.
    for (std::size_t i = 0; i + 1 < ident.size(); ++i) receiver = evalField(ident[i], {}, std::nullopt, receiver);
    return evalField(ident.back(), args, final, receiver);
  }

  Value evalField(const std::string& name, Args args, const std::optional<Value>& final, const Value& receiver) {
    // A field of nothing is nothing, as Go treats an invalid receiver.
    if (receiver.isNil()) return {};
    // args[0] is the head node itself, so only a second entry or a piped value counts as real
    // arguments.
    bool hasArgs = args.size() > 1 || final;
    switch (receiver.kind()) {
      case Kind::Record:
        // A found record field is returned; an unknown field falls through to the error below.
        // Fields cannot be invoked, so any arguments fail.
        if (const Value* v = receiver.asRecord().find(name)) {
          if (hasArgs) errorf("%s has arguments but cannot be invoked as function", name);
          return *v;
        }
        break;
      case Kind::Map: {
        // A missing map key gives nil rather than an error.
        if (hasArgs) errorf("%s is not a method but has arguments", name);
        const Value* v = receiver.find(name);
        return v ? *v : Value();
      }
      default: break;
    }
    // Lists, strings, numbers and other kinds have no fields.
    errorf("can't evaluate field %s in type %s", name, receiver.typeName());
  }

  Value evalFunction(const Value& dot, const IdentifierNode& ident, const Node& cmd, Args args,
                     const std::optional<Value>& final) {
    at(ident);
    Callee callee{ident.name};
    // Registered functions shadow built-ins of the same name.
    auto custom = set_.funcs.find(ident.name);
    if (custom != set_.funcs.end())
      callee.function = &custom->second;
    else
      callee.builtin = findBuiltin(ident.name);
    if (!callee.function && !callee.builtin) errorf("%q is not a defined function", ident.name);
    // Drops the head identifier so only real arguments remain. evalArg passes an empty list, for a
    // call with no arguments.
    return evalCall(dot, callee, cmd, args.empty() ? args : args.subspan(1), final);
  }

  // The format argument of printf must be a string, as Go's typed parameter demands.
  void requireString(const Node* node, const Value& v) {
    // When the format comes from a literal node, the literal's kind decides. Otherwise the
    // evaluated value is checked.
    if (node != nullptr) {
      switch (node->type) {
        case NodeType::String: return;
        case NodeType::Bool:
        case NodeType::Number: errorf("expected string; found %s", node->text());
        case NodeType::Nil: errorf("cannot assign nil to string");
        default: break;
      }
    }
    if (v.isNil()) errorf("invalid value; expected string");
    if (v.kind() != Kind::String) errorf("wrong type for value; expected string; got %s", v.typeName());
  }

  Value evalCall(const Value& dot, const Callee& callee, const Node& node, Args args,
                 const std::optional<Value>& final) {
    // A piped value counts as one more argument, placed last.
    std::size_t numIn = args.size() + (final ? 1 : 0);
    int minArgs = callee.minArgs(), maxArgs = callee.maxArgs();
    // There are three arity shapes: open-ended, exact and bounded. For example, lt 1 2 3 fails
    // with "want 2 got 3".
    if (maxArgs < 0) {
      if (numIn < static_cast<std::size_t>(minArgs))
        errorf("wrong number of args for %s: want at least %d got %d", callee.name, minArgs, args.size());
    } else if (minArgs == maxArgs) {
      if (numIn != static_cast<std::size_t>(minArgs))
        errorf("wrong number of args for %s: want %d got %d", callee.name, minArgs, numIn);
    } else if (numIn < static_cast<std::size_t>(minArgs) || numIn > static_cast<std::size_t>(maxArgs)) {
      errorf("wrong number of args for %s: want %d to %d got %d", callee.name, minArgs, maxArgs, numIn);
    }

    bool isBuiltin = callee.builtin != nullptr;
    // and/or stop at the first argument that decides and return it.
    if (isBuiltin && (callee.name == "and" || callee.name == "or")) {
      // The first argument whose truth matches stopOn ends evaluation and is returned itself. and
      // 1 0 2 returns 0 without evaluating 2, and or 0 "" returns "". When no argument decides, a
      // piped value is returned as it is.
      bool stopOn = callee.name == "or";
      Value v;
      for (const auto& arg : args) {
        v = evalArg(dot, *arg);
        if (v.truth() == stopOn) return v;
      }
      if (final) v = *final;
      return v;
    }

    std::vector<Value> argv;
    argv.reserve(numIn);
    for (std::size_t i = 0; i < args.size(); ++i) {
      argv.push_back(evalArg(dot, *args[i]));
      // printf's format is checked right after it is evaluated, before the remaining arguments.
      if (i == 0 && isBuiltin && callee.name == "printf") requireString(args[i].get(), argv.back());
    }
    if (final) {
      // When the format is the piped value, there is no node, so only the value is checked.
      if (args.empty() && isBuiltin && callee.name == "printf") requireString(nullptr, *final);
      argv.push_back(*final);
    }

    Result<Value> result = Value();
    if (isBuiltin && callee.name == "call") {
      // The first argument's source text names the function in call's error messages.
      std::string calleeName = args.empty() ? std::string() : args[0]->text();
      result = callValue(calleeName, argv);
    } else if (isBuiltin) {
      result = callee.builtin->fn(argv);
    } else {
      // A registered function with an empty call target fails like call of nil.
      result = callee.function->call ? callee.function->call(argv) : fail("call of nil");
    }
    if (!result) {
      // The error is located at the whole command, not at the last argument evaluated.
      at(node);
      failedCall(callee.name, result.error());
    }
    return std::move(*result);
  }

  // The `call` built-in: argv[0] is the function value, the rest its arguments.
  static Result<Value> callValue(const std::string& name, std::span<const Value> argv) {
    // Uses no executor state. Failures come back as Result, and evalCall wraps them with
    // failedCall.
    const Value& fn = argv[0];
    if (fn.isNil()) return fail("call of nil");
    if (fn.kind() != Kind::Function) return fail(base::errorf("non-function %s of type %s", name, fn.typeName()));
    const Function& f = fn.asFunction();
    std::span<const Value> args = argv.subspan(1);
    // Applies the function value's own arity bounds, open-ended when maxArgs is negative.
    if (f.maxArgs < 0) {
      if (args.size() < static_cast<std::size_t>(f.minArgs))
        return fail(base::errorf("wrong number of args for %s: got %d want at least %d", name, args.size(), f.minArgs));
    } else if (args.size() < static_cast<std::size_t>(f.minArgs) || args.size() > static_cast<std::size_t>(f.maxArgs)) {
      return fail(base::errorf("wrong number of args for %s: got %d want %d", name, args.size(), f.minArgs));
    }
    if (!f.call) return fail("call of nil");
    return f.call(args);
  }

  Value evalArg(const Value& dot, const Node& n) {
    // An argument never takes arguments of its own. A bare identifier is called with none, and a
    // parenthesised pipeline is how a nested call gets arguments.
    at(n);
    switch (n.type) {
      case NodeType::Dot: return dot;
      case NodeType::Nil: return {};
      case NodeType::Field: {
        return evalFieldChain(dot, static_cast<const FieldNode&>(n).ident, {}, std::nullopt);
      }
      case NodeType::Variable: return evalVariableNode(static_cast<const VariableNode&>(n), {}, std::nullopt);
      case NodeType::Pipe: return evalPipeline(dot, static_cast<const PipeNode*>(&n));
      case NodeType::Identifier: {
        const auto& ident = static_cast<const IdentifierNode&>(n);
        return evalFunction(dot, ident, ident, {}, std::nullopt);
      }
      case NodeType::Chain: return evalChainNode(dot, static_cast<const ChainNode&>(n), {}, std::nullopt);
      case NodeType::Bool: return static_cast<const BoolNode&>(n).value;
      case NodeType::Number: return numberValue(static_cast<const NumberNode&>(n));
      case NodeType::String: return static_cast<const StringNode&>(n).value;
      default: errorf("can't handle %s for arg", n.text());
    }
  }

  const TemplateSet& set_;
  const Writer& out_;
  // The template currently running; walkTemplate switches it so error prefixes name the right
  // template.
  const Tree* tree_ = nullptr;
  // The last node passed to at(), used to locate errors.
  const Node* node_ = nullptr;
  // The variable stack, with $ at the bottom of each template's frame; truncated back to saved
  // sizes after scopes.
  std::vector<Variable> vars_;
  // The current nesting depth, maintained by Nesting.
  int depth_ = 0;
  // Steps counted across the whole run, including called templates, compared against
  // set_.maxSteps.
  std::size_t steps_ = 0;
};

}  // namespace

// True only for names in the built-in table; registered functions are not consulted.
bool isBuiltin(std::string_view name) { return findBuiltin(name) != nullptr; }

// Runs one tree with a fresh executor. A failure from the template, a called function or the
// writer becomes the returned Status. Output written before the failure stays written.
Status executeTree(const TemplateSet& set, const Tree& tree, const Value& data, const Writer& out) {
  try {
    Executor(set, out).run(tree, data);
  } catch (ExecFailure& failure) {
    return fail(std::move(failure.error));
  }
  return {};
}

}  // namespace velto::base::tmpl::detail
