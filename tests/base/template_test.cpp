/*
 * Exercises the tmpl template engine end to end. Template::parse builds a template from text and
 * Options (delimiters, escaping, functions, a step bound), and render or execute runs it against a
 * Value tree, writing to a string, a Writer callback or a stream. run() folds both stages into one
 * string, with errors prefixed by 'parse: ' or 'exec: ', so each case is a text/expected pair that
 * expectAll checks against shared data such as fixture(). Expected output follows Go's template
 * and fmt text, including error wording with template name, line, column and the node being
 * executed.
 */
#include "base/template.hpp"

#include <cerrno>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velto::base::tmpl {
namespace {

// The output, or the error text prefixed by the stage that failed.
std::string run(std::string_view text, const Value& data, const Options& options = {}) {
  auto t = Template::parse("t", text, options);
  if (!t) return "parse: " + t.error().message();
  // render yields the text only on success; partial output is not returned, unlike execute into a
  // caller's string.
  auto out = t->render(data);
  if (!out) return "exec: " + out.error().message();
  return *out;
}

// Holds one value of each kind the engine prints: string, int, zero, float, bool, empty string,
// string and int lists, an empty list, a string map given out of key order, a record with a dotted
// type name, a nested list and a null.
Value fixture() {
  return Value::map({
      {"s", "hello"},
      {"n", 7},
      {"zero", 0},
      {"f", 1.5},
      {"t", true},
      {"empty", ""},
      {"L", std::vector<std::string>{"a", "b", "c"}},
      {"I", std::vector<int>{1, 2, 3, 4, 5}},
      {"E", std::vector<std::string>{}},
      {"M", std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}, {"c", "3"}}},
      {"R", Value::record("main.T", {{"Name", "n"}, {"N", 2}})},
      {"LL", Value::list({Value::list({"x", "y"}), Value::list({"z"})})},
      {"none", nullptr},
  });
}

struct Case {
  const char* text;
  const char* want;
};

// Streams the template text with a failure, since all cases share one loop.
void expectAll(const std::vector<Case>& cases, const Value& data, const Options& options = {}) {
  for (const auto& c : cases) EXPECT_EQ(run(c.text, data, options), c.want) << "template: " << c.text;
}

// Whole-map printing sorts keys byte-wise, so upper-case keys (E, I, L, LL, M, R) come before
// lower-case ones, and a record prints its field values in braces without names, as {n 2}.
TEST(Template, FieldsVariablesAndPrinting) {
  expectAll(
      {
          {"plain text", "plain text"},
          {"{{.s}} {{.n}} {{.f}} {{.t}}", "hello 7 1.5 true"},
          {"{{.R.Name}}-{{.R.N}}", "n-2"},
          {"{{.L}} {{.M}} {{.R}} {{.LL}}", "[a b c] map[a:1 b:2 c:3] {n 2} [[x y] [z]]"},
          {"{{.}}",
           "map[E:[] I:[1 2 3 4 5] L:[a b c] LL:[[x y] [z]] M:map[a:1 b:2 c:3] R:{n 2} empty: f:1.5 n:7 "
           "none:<nil> s:hello t:true zero:0]"},
          // A missing key prints Go's "<no value>", also further down a chain and for a nil value.
          {"[{{.missing}}] [{{.missing.deeper}}] [{{.none}}]", "[<no value>] [<no value>] [<no value>]"},
          {"{{$}}{{$.s}}",
           "map[E:[] I:[1 2 3 4 5] L:[a b c] LL:[[x y] [z]] M:map[a:1 b:2 c:3] R:{n 2} empty: "
           "f:1.5 n:7 none:<nil> s:hello t:true zero:0]hello"},
          {"{{$x := .s}}{{$x}}{{$x = .n}}{{$x}}", "hello7"},
          {"{{with $r := .R}}{{$r.Name}}{{$.s}}{{end}}", "nhello"},
          // The context is the last node evaluated, as in Go: here the argument of index.
          {"{{(index .LL 1).missing}}",
           "exec: template: t:1:13: executing \"t\" at <1>: "
           "can't evaluate field missing in type []string"},
      },
      fixture());
}

// Integers accept a sign, hex, octal with a leading 0 or 0o, binary and underscores, and a
// character literal prints its code point: 'a' is 97, '\n' is 10. Floats print in %v form: 2.5e-7
// as 2.5e-07, 1e6 as 1e+06 but 123456.0 as 123456, and 0x1p4 is 1 times 2^4, 16.
TEST(Template, Literals) {
  expectAll(
      {
          {R"({{"a\tb\u00e9\x41\101"}})", "a\tbéAA"},
          {"{{`raw\\n`}}", "raw\\n"},
          {"{{1}} {{-5}} {{+3}} {{0x1F}} {{017}} {{0o17}} {{0b101}} {{1_000}} {{'a'}} {{'\\n'}}",
           "1 -5 3 31 15 15 5 1000 97 10"},
          {"{{1.0}} {{1.5}} {{1e3}} {{2.5e-7}} {{1e6}} {{123456.0}} {{0x1p4}}", "1 1.5 1000 2.5e-07 1e+06 123456 16"},
          {"{{true}} {{false}}", "true false"},
          {"{{print nil}}", "<nil>"},
      },
      Value());
}

// A dash trims only when a space follows it inside the delimiters: {{-3}} is the number -3, while
// {{- 1 -}} removes all whitespace, newlines included, on both sides. In the range case each {{-
// end}} and {{- range}} eats the newline and indent before it, leaving one item per line.
TEST(Template, WhitespaceTrimming) {
  expectAll(
      {
          {"a  {{- 1 -}}  b", "a1b"},
          {"a \n\t{{- 1}}\n b", "a1\n b"},
          {"a {{1 -}} \n\tb", "a 1b"},
          {"a \r\n{{- /* gone */ -}}\n b", "ab"},
          {"a {{/* comment */}} b", "a  b"},
          {"{{-3}} {{3 -}} x", "-3 3x"},
          {"x {{-  3}}", "x3"},
          {"{{- 3 -}}", "3"},
          {"[\n  {{- range .L}}\n  {{.}},\n  {{- end}}\n]", "[\n  a,\n  b,\n  c,\n]"},
      },
      fixture());
}

// In the else-if chain .missing and .empty are false and .n (7) is true, so 'c' is chosen; eq of a
// missing value with a string is false, not an error.
TEST(Template, Conditionals) {
  expectAll(
      {
          {"{{if .t}}yes{{end}}", "yes"},
          {"{{if .zero}}yes{{else}}no{{end}}", "no"},
          {"{{if .missing}}a{{else if .empty}}b{{else if .n}}c{{else}}d{{end}}", "c"},
          {"{{if eq .missing \"x\"}}a{{else}}b{{end}}", "b"},
          {"{{with .s}}{{.}}{{end}}{{with .E}}x{{else}}empty{{end}}", "helloempty"},
          {"{{with .missing}}a{{else with .R}}{{.Name}}{{end}}", "n"},
          {"{{if $x := .n}}{{$x}}{{end}}", "7"},
      },
      fixture());
  // Go's truth: the zero value of each kind is false, everything else true.
  struct TruthCase {
    Value value;
    bool want;
  };
  // A record is true even with no fields, and a list or map holding one null is true, because
  // truth looks at the length, not at the contents.
  std::vector<TruthCase> truth = {
      {Value(), false},
      {false, false},
      {0, false},
      {0.0, false},
      {"", false},
      {Value(List{}), false},
      {Value(Map{}), false},
      {Value::record("T", {}), true},
      {"0", true},
      {-1, true},
      {0.1, true},
      {Value::list({Value()}), true},
      {true, true},
      {Value::map({{"k", Value()}}), true},
  };
  for (const auto& c : truth) {
    // Each value is tested both through a template's if and through truth() directly, so the two
    // must agree.
    EXPECT_EQ(run("{{if .}}T{{else}}F{{end}}", c.value), c.want ? "T" : "F") << c.value.toString();
    EXPECT_EQ(c.value.truth(), c.want);
  }
}

// Over 1..5, continue skips 2 and break stops at 4, so only 1 and 3 print. $last, assigned inside
// range, keeps its new value after the loop and ends as 'c'.
TEST(Template, Ranges) {
  expectAll(
      {
          {"{{range .L}}{{.}};{{end}}", "a;b;c;"},
          {"{{range $i, $e := .L}}{{$i}}={{$e}} {{end}}", "0=a 1=b 2=c "},
          {"{{range $e := .L}}{{$e}}{{end}}", "abc"},
          // Maps are visited in ascending key order.
          {"{{range $k, $v := .M}}{{$k}}={{$v}};{{end}}", "a=1;b=2;c=3;"},
          {"{{range .M}}{{.}}{{end}}", "123"},
          {"{{range .E}}x{{else}}none{{end}}|{{range .missing}}x{{else}}nil{{end}}", "none|nil"},
          {"{{range .I}}{{if eq . 2}}{{continue}}{{end}}{{if eq . 4}}{{break}}{{end}}{{.}}{{end}}", "13"},
          {"{{range .L}}{{$.s}}{{end}}", "hellohellohello"},
          {"{{$last := \"\"}}{{range .L}}{{$last = .}}{{end}}{{$last}}", "c"},
          {"{{range .LL}}[{{range .}}{{.}}{{end}}]{{end}}", "[xy][z]"},
      },
      fixture());
}

// A piped value becomes the last argument: .s | printf "%s-%s" "x" is printf "%s-%s" "x" "hello",
// giving x-hello. In the second case printf yields 'ba', whose len is 2.
TEST(Template, PipelinesAndCalls) {
  expectAll(
      {
          {R"({{.s | printf "%s-%s" "x"}})", "x-hello"},
          {R"({{"a" | printf "%s%s" "b" | len}})", "2"},
          {"{{len (index .LL 0)}}", "2"},
          {"{{(index .LL 1) | len}}", "1"},
          {R"({{printf "%d" (len .L)}})", "3"},
          {"{{.R | print}}", "{n 2}"},
          // Actions may span lines.
          {"{{.s\n  | printf \"%s!\"}}", "hello!"},
      },
      fixture());
}

// and returns the first false argument or else the last, and or the first true one or else the
// last: and 1 0 "x" gives 0, or 0 "" gives the empty string. len counts bytes, so 'héllo' is 6,
// and index on a string gives a byte value, 98 for 'b'. eq with more arguments is true when the
// first equals any of the rest. print adds a space only between two operands that are both
// non-strings, so 1 2 "a" 3 "b" "c" prints 1 2a3bc.
TEST(Template, BuiltinFunctions) {
  expectAll(
      {
          {"{{and 1 0 \"x\"}} {{and 1 \"a\"}} {{or 0 \"\" \"z\"}} {{or 0 \"\"}}|", "0 a z |"},
          // and/or stop at the deciding argument: the failing index is never evaluated.
          {"{{and false (index .L 99)}} {{or true (index .L 99)}}", "false true"},
          {"{{not 0}} {{not .s}}", "true false"},
          {"{{len \"héllo\"}} {{len .L}} {{len .M}} {{len .E}}", "6 3 3 0"},
          {R"({{index .L 1}} {{index .M "b"}} {{index .LL 1 0}} {{index "abc" 1}})", "b 2 z 98"},
          // A missing key reads as the zero of the map's element type.
          {R"([{{index .M "zz"}}] [{{index . "zz"}}])", "[] [<no value>]"},
          {R"({{slice "hello" 1 3}} {{slice .L 1}} {{slice .L 0 1}} {{slice .L}})", "el [b c] [a] [a b c]"},
          {R"({{print 1 2 "a" 3 "b" "c"}})", "1 2a3bc"},
          {R"({{println 1 "a"}})", "1 a\n"},
          {R"({{html "<a href='x'>&\"</a>"}} {{html .missing}})",
           "&lt;a href=&#39;x&#39;&gt;&amp;&#34;&lt;/a&gt; &lt;no value&gt;"},
          {R"({{eq 1 2 3 1}} {{eq "a" "b"}} {{ne "a" "b"}} {{eq .missing nil}} {{eq .none .missing}})",
           "true false true true true"},
          {"{{lt 1 2}} {{le 2 2}} {{gt \"b\" \"a\"}} {{ge 1.5 2.5}} {{lt 2 1}} {{gt 1 1}}",
           "true true true false false false"},
          {"{{eq .R .R}}", "true"},
      },
      fixture());
}

// Calls the formatter directly with Value arguments. %05d of -7 puts the sign before the zeros,
// -0007; %3v of a list pads each element, [  1   2]; %+v of a record adds field names; %.*f takes
// precision 1 from the arguments, turning 3.14159 into 3.1.
TEST(Template, Printf) {
  Value list = Value::list({1, 2});
  Value rec = Value::record("main.T", {{"Name", "n"}, {"N", 2}});
  struct PrintfCase {
    const char* format;
    std::vector<Value> args;
    const char* want;
  };
  std::vector<PrintfCase> cases = {
      {"%s|%5s|%-5s|%.2s", {"ab", "ab", "ab", "abc"}, "ab|   ab|ab   |ab"},
      {"%d|%5d|%-5d|%05d|%+d|%x|%X|%#x|%o|%b",
       {7, 7, 7, -7, 7, 255, 255, 255, 8, 5},
       "7|    7|7    |-0007|+7|ff|FF|0xff|10|101"},
      {"%v %v %v %v", {1.5, 1e21, 0.00001, 100000.0}, "1.5 1e+21 1e-05 100000"},
      {"%f|%.2f|%8.3f|%08.3f|%e|%.3g|%g",
       {3.14159, 3.14159, 3.14159, -3.14159, 1234.5678, 1234.0, 0.000012},
       "3.141590|3.14|   3.142|-003.142|1.234568e+03|1.23e+03|1.2e-05"},
      {"%q|%q|%#q|%q", {"a\"b\n", 65, "x", Value::list({"a", "b"})}, R"("a\"b\n"|'A'|`x`|["a" "b"])"},
      {"%q", {"\u2028é\x01\xff\t"}, R"("\u2028é\x01\xff\t")"},
      {"%t %v %c %U", {true, false, 0x4E2D, 0x1F600}, "true false 中 U+1F600"},
      {"%v|%+v|%3v|%T|%T|%T", {rec, rec, list, 1, list, Value()}, "{n 2}|{Name:n N:2}|[  1   2]|int|[]int|<nil>"},
      {"%x|%X", {"hi", "hi"}, "6869|6869"},
      {"%*d|%-*d|%.*f", {4, 1, 4, 2, 1, 3.14159}, "   1|2   |3.1"},
      {"100%%", {}, "100%"},
      // Go's error forms for bad verbs, missing and extra arguments.
      {"%s|%d|%t", {1, "x", Value()}, "%!s(int=1)|%!d(string=x)|%!t(<nil>)"},
      {"%s %s", {"a"}, "a %!s(MISSING)"},
      {"x", {1, "y", Value()}, "x%!(EXTRA int=1, string=y, <nil>)"},
      {"%", {}, "%!(NOVERB)"},
      {"%z", {1}, "%!z(int=1)"},
      {"%v %s", {Value(), Value::list({Value(), 1})}, "<nil> [<nil> %!s(int=1)]"},
  };
  for (const auto& c : cases) EXPECT_EQ(sprintf(c.format, c.args), c.want) << c.format;
  // The same engine serves the printf function of templates.
  EXPECT_EQ(run(R"({{printf "%-4s|%3d|%q" .s .n .L}})", fixture()), R"(hello|  7|["a" "b" "c"])");
}

// A template called without an argument gets no data, so {{.}} inside it prints <no value>. block
// both defines and calls, so an earlier define of the same name is a duplicate-definition error at
// parse time.
TEST(Template, DefineTemplateAndBlock) {
  expectAll(
      {
          {R"({{define "item"}}<{{.}}>{{end}}{{range .L}}{{template "item" .}}{{end}})", "<a><b><c>"},
          {R"({{define "noarg"}}[{{.}}]{{end}}{{template "noarg"}})", "[<no value>]"},
          {R"({{block "b" .s}}default {{.}}{{end}}!)", "default hello!"},
          {R"({{define "b"}}mine{{end}}{{block "b" .}}default{{end}})",
           R"(parse: template: t:1: template: multiple definition of template "b")"},
          // A called template sees only its own $.
          {R"({{define "d"}}{{$}}{{end}}{{$x := 1}}{{template "d" .n}})", "7"},
      },
      fixture());
  // Templates defined in the text and the main one under its parse name are all reachable through
  // defines and executeTemplate. An unknown name is an execution error that names the main
  // template.
  auto t = Template::parse("main", R"({{define "a"}}A{{.}}{{end}}main)");
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->defines("a"));
  EXPECT_TRUE(t->defines("main"));
  EXPECT_FALSE(t->defines("b"));
  std::string out;
  ASSERT_TRUE(t->executeTemplate(out, "a", 1));
  EXPECT_EQ(out, "A1");
  auto missing = t->executeTemplate(out, "b", 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), R"(template: no template "b" associated with template "main")");
}

// Parse errors carry the template name and line only, such as t:3 for the third line, with no
// column. Long tokens are cut: the quoted string in the continue case is shown as its first ten
// characters followed by '...'.
TEST(Template, ParseErrors) {
  expectAll(
      {
          {"x\ny\n{{.x }\n", "parse: template: t:3: unexpected \"}\" in operand"},
          {"{{.x}\n", "parse: template: t:1: unexpected bad character U+007D '}' in command"},
          {"{{.x", "parse: template: t:1: unclosed action"},
          {"{{if .x}}a", "parse: template: t:1: unexpected EOF"},
          {"a{{end}}", "parse: template: t:1: unexpected {{end}}"},
          {"{{else}}", "parse: template: t:1: unexpected {{else}}"},
          {"{{range .x}}{{else}}{{else}}{{end}}", "parse: template: t:1: expected end; found {{else}}"},
          {"{{nope 1}}", "parse: template: t:1: function \"nope\" not defined"},
          {"{{if true}}{{$x := 1}}{{end}}{{$x}}", "parse: template: t:1: undefined variable \"$x\""},
          {"{{if}}{{end}}", "parse: template: t:1: missing value for if"},
          {"{{}}", "parse: template: t:1: missing value for command"},
          {"a\n{{.x | 3}}", "parse: template: t:2: non executable command in pipeline stage 2"},
          {"{{break}}", "parse: template: t:1: {{break}} outside {{range}}"},
          {"{{range .}}{{continue 1}}{{end}}", "parse: template: t:1: unexpected \"1\" in {{continue}}"},
          {"{{range $i, $e, $f := .}}{{end}}", "parse: template: t:1: too many declarations in range"},
          {"{{\"abc}}", "parse: template: t:1: unexpected unterminated quoted string in command"},
          {"{{\"a\\qb\"}}", "parse: template: t:1: invalid syntax"},
          {"a {{/* open", "parse: template: t:1: unexpected unclosed comment in input"},
          {"{{/* c */ .x}}", "parse: template: t:1: unexpected comment ends before closing delimiter in input"},
          {"{{(1}}", "parse: template: t:1: unclosed left paren"},
          {"{{1)}}", "parse: template: t:1: unexpected right paren"},
          {"{{1x}}", "parse: template: t:1: unexpected bad number syntax: \"1x\" in command"},
          {"{{99999999999999999999}}", "parse: template: t:1: integer overflow: \"99999999999999999999\""},
          {"{{1.x}}", "parse: template: t:1: unexpected bad number syntax: \"1.x\" in command"},
          {"{{\"a\".x}}", "parse: template: t:1: unexpected . after term \"\\\"a\\\"\""},
          {"{{template .x}}", "parse: template: t:1: unexpected \".x\" in template clause"},
          {"{{.x %}}", "parse: template: t:1: unexpected \"%\" in operand"},
          {"{{.a a}}", "parse: template: t:1: function \"a\" not defined"},
          {"{{range .}}{{continue \"abcdefghijkl\"}}{{end}}",
           "parse: template: t:1: unexpected \"\\\"abcdefghi\"... in {{continue}}"},
          {"{{define \"a\"}}x{{end}}{{define \"a\"}}y{{end}}",
           "parse: template: t:1: template: multiple definition of template \"a\""},
          {"{{with .x}}{{else if .y}}{{end}}", "parse: template: t:1: unexpected <if> in input"},
      },
      Value());
}

// Execution errors add a column and the node being run. In the define case the position t:2:5 is
// counted over the whole text, while the message says executing "d" because the failing action
// sits in that template.
TEST(Template, ExecutionErrorsCarryPositionAndContext) {
  Value data = Value::map({
      {"R", Value::record("main.T", {{"Name", "n"}})},
      {"L", std::vector<std::string>{"a"}},
      {"M", std::map<std::string, std::string>{{"k", "v"}}},
      {"s", "str"},
  });
  expectAll(
      {
          {"{{.R.Nope}}",
           "exec: template: t:1:4: executing \"t\" at <.R.Nope>: can't evaluate field Nope in type main.T"},
          {"a\n  b {{.R.Name.x}}",
           "exec: template: t:2:8: executing \"t\" at <.R.Name.x>: can't evaluate field x in type string"},
          {"{{.s.x}}", "exec: template: t:1:4: executing \"t\" at <.s.x>: can't evaluate field x in type string"},
          {"{{template \"x\"}}",
           "exec: template: t:1:11: executing \"t\" at <{{template \"x\"}}>: template \"x\" not defined"},
          {"{{define \"d\"}}\n {{.R.Nope}}{{end}}{{template \"d\" .}}",
           "exec: template: t:2:5: executing \"d\" at <.R.Nope>: can't evaluate field Nope in type main.T"},
          {"{{range .s}}{{end}}", "exec: template: t:1:8: executing \"t\" at <.s>: range can't iterate over str"},
          {"{{len 1 2}}",
           "exec: template: t:1:2: executing \"t\" at <len>: wrong number of args for len: want 1 got 2"},
          {"{{eq}}",
           "exec: template: t:1:2: executing \"t\" at <eq>: wrong number of args for eq: want at least 1 got 0"},
          {"{{index .L 5}}",
           "exec: template: t:1:2: executing \"t\" at <index .L 5>: error calling index: index out of range: 5"},
          {"{{index .L 1}}",
           "exec: template: t:1:2: executing \"t\" at <index .L 1>: error calling index: reflect: slice index out of "
           "range"},
          {"{{eq .s 1}}",
           "exec: template: t:1:2: executing \"t\" at <eq .s 1>: error calling eq: incompatible types for comparison: "
           "string and int"},
          {"{{lt true false}}",
           "exec: template: t:1:2: executing \"t\" at <lt true false>: error calling lt: invalid type for comparison"},
          {"{{eq .L .L}}",
           "exec: template: t:1:2: executing \"t\" at <eq .L .L>: error calling eq: non-comparable type [a]: []string"},
          {"{{eq 1}}",
           "exec: template: t:1:2: executing \"t\" at <eq 1>: error calling eq: missing argument for comparison"},
          {"{{len 3}}", "exec: template: t:1:2: executing \"t\" at <len 3>: error calling len: len of type int"},
          {"{{.M.k 1}}", "exec: template: t:1:4: executing \"t\" at <.M.k>: k is not a method but has arguments"},
          {"{{.R.Name 1}}",
           "exec: template: t:1:4: executing \"t\" at <.R.Name>: Name has arguments but cannot be invoked as function"},
          {"{{nil}}", "exec: template: t:1:2: executing \"t\" at <nil>: nil is not a command"},
          {"{{\"a\" 1}}",
           "exec: template: t:1:2: executing \"t\" at <\"a\">: can't give argument to non-function \"a\""},
          {"{{printf 1}}", "exec: template: t:1:9: executing \"t\" at <1>: expected string; found 1"},
          {"{{printf .L}}",
           "exec: template: t:1:9: executing \"t\" at <.L>: wrong type for value; expected string; got []string"},
          {"{{18446744073709551615}}",
           "exec: template: t:1:2: executing \"t\" at <18446744073709551615>: 18446744073709551615 overflows int"},
          {"{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\" .}}",
           "exec: template: t:1:25: executing \"r\" at <{{template \"r\" .}}>: exceeded maximum template depth (1000)"},
      },
      data);
}

// Output written before a failing action stays: the caller's string keeps its prior 'keep:' plus
// 'abc'. The writer below fails on its second call, the first write after 'abc', and that error
// comes back as is, without template position text.
TEST(Template, OutputBeforeAFailureStaysWritten) {
  auto t = Template::parse("t", "abc{{.Nope}}def");
  ASSERT_TRUE(t);
  std::string out = "keep:";
  EXPECT_FALSE(t->execute(out, Value::record("main.T", {})));
  EXPECT_EQ(out, "keep:abc");

  // A failing writer stops the execution, and its error comes back unchanged.
  std::string seen;
  Writer writer = [&seen](std::string_view s) -> Status {
    if (!seen.empty()) return fail(sysError("write", "/x/out.gradle", ENOSPC));
    seen.append(s);
    return {};
  };
  auto st = t->execute(writer, Value::record("main.T", {{"Nope", 1}}));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "write /x/out.gradle: no space left on device");
  EXPECT_EQ(seen, "abc");

  std::ostringstream stream;
  // With Nope present as '-', the stream receives all three pieces.
  ASSERT_TRUE(t->execute(stream, Value::map({{"Nope", "-"}})));
  EXPECT_EQ(stream.str(), "abc-def");
}

// Html escaping applies to every action's output, printf results included, and replaces the NUL
// byte. A missing value writes nothing instead of <no value>; the 11-byte string length is needed
// to keep the embedded NUL.
TEST(Template, HtmlEscapingOfActionOutput) {
  Options html;
  html.escaping = Escaping::Html;
  Value data = Value::map({{"v", std::string("a<b>&'\"+c\0d", 11)}, {"n", 3}});
  expectAll(
      {
          {"<p title=\"{{.v}}\">{{.v}}</p>",
           "<p title=\"a&lt;b&gt;&amp;&#39;&#34;&#43;c\xEF\xBF\xBD"
           "d\">a&lt;b&gt;&amp;&#39;&#34;&#43;c\xEF\xBF\xBD"
           "d</p>"},
          // An absent value is written as nothing, numbers as they print.
          {"[{{.missing}}] {{.n}} {{printf \"%s+%s\" \"<\" \">\"}}", "[] 3 &lt;&#43;&gt;"},
      },
      data, html);
  // The iOS Douyin configuration as the iOS packer renders it.
  const char* uop =
      "{\n  \"app_id\": \"{{.douyin_app_id}}\",\n  \"osdk_type\": \"{{.douyin_osdk_type}}\",\n"
      "  \"debug_mode\": {{.douyin_debug_mode}}\n}";
  // A plain string map as the whole data: the absent key renders empty, and '+' and '&' are
  // escaped inside the JSON string while the bare false stays as is.
  Value params = std::map<std::string, std::string>{{"douyin_app_id", "a+b&c"}, {"douyin_debug_mode", "false"}};
  EXPECT_EQ(run(uop, params, html),
            "{\n  \"app_id\": \"a&#43;b&amp;c\",\n  \"osdk_type\": \"\",\n  \"debug_mode\": false\n}");
}

// With <% %> delimiters, {{ }} is plain text, while comments, trim dashes and printf "%q" work
// inside the new delimiters. In the domains case, {{if $i}} is false for index 0, so the comma
// appears only between items.
TEST(Template, CustomDelimiters) {
  Options ruby;
  ruby.leftDelim = "<%";
  ruby.rightDelim = "%>";
  Value data = Value::map({
      {"ProjectPath", "/p/a \"b\".xcodeproj"},
      {"Domains", std::vector<std::string>{"sdk", "douyin"}},
      {"Parameters", std::map<std::string, std::string>{{"z", "1"}, {"a", "x\\y"}}},
  });
  expectAll(
      {
          {"project_path = <% printf \"%q\" .ProjectPath %>", R"(project_path = "/p/a \"b\".xcodeproj")"},
          {"domains = [<% range $i, $d := .Domains %><% if $i %>, <% end %>\"<% $d %>\"<% end %>]",
           R"(domains = ["sdk", "douyin"])"},
          {"parameters = {\n<% range $k, $v := .Parameters %>  <% printf \"%q\" $k %> => <% printf \"%q\" $v %>,\n"
           "<% end -%>\n}",
           "parameters = {\n  \"a\" => \"x\\\\y\",\n  \"z\" => \"1\",\n}"},
          {"{{.ProjectPath}} <%/* note */%>|<%- \" x \" -%>|", "{{.ProjectPath}} | x |"},
          {"<% .ProjectPath }}", "parse: template: t:1: unexpected \"}\" in operand"},
      },
      data, ruby);
}

// Function::fixed requires an exact argument count before the body runs and Function::variadic a
// minimum, so both bodies read a[0] without checking. join takes a[0] as the separator and writes
// it only before items after the first.
TEST(Template, CustomFunctions) {
  Options options;
  options.funcs["add"] = Function::fixed(2, [](std::span<const Value> a) -> Result<Value> {
    if (a[0].kind() != Kind::Int || a[1].kind() != Kind::Int) return fail("add needs integers");
    return Value(a[0].asInt() + a[1].asInt());
  });
  options.funcs["join"] = Function::variadic(1, [](std::span<const Value> a) -> Result<Value> {
    std::string out;
    for (const auto& v : a.subspan(1)) out += (out.empty() ? "" : a[0].asString()) + v.toString();
    return Value(out);
  });
  // %w keeps the ENOENT error as cause, so after the engine adds its position text, is() still
  // finds NotExist.
  options.funcs["missing"] = Function::fixed(1, [](std::span<const Value> a) -> Result<Value> {
    return fail(errorf("cannot read %s: %w", a[0].toString(), sysError("open", "/x", ENOENT)));
  });
  // A registered function replaces the built-in of the same name.
  options.funcs["len"] = Function::fixed(1, [](std::span<const Value>) -> Result<Value> { return Value(42); });
  Value data = Value::map({{"a", 2}, {"b", 3}});
  expectAll(
      {
          {"{{add .a .b}} {{.a | add 10}} {{add (add 1 2) 3}}", "5 12 6"},
          {R"({{join ", " 1 "x" true}}|{{join "-"}})", "1, x, true|"},
          {"{{len \"abc\"}}", "42"},
          {"{{add 1}}", "exec: template: t:1:2: executing \"t\" at <add>: wrong number of args for add: want 2 got 1"},
          {"{{add 1 \"x\"}}",
           "exec: template: t:1:2: executing \"t\" at <add 1 \"x\">: error calling add: add needs integers"},
          {"{{join}}",
           "exec: template: t:1:2: executing \"t\" at <join>: wrong number of args for join: want at least 1 got 0"},
      },
      data, options);

  // An error a function returns stays inspectable through the execution error.
  auto t = Template::parse("t", "{{missing \"cfg\"}}", options);
  ASSERT_TRUE(t);
  auto out = t->render(Value());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(),
            "template: t:1:2: executing \"t\" at <missing \"cfg\">: error calling missing: "
            "cannot read cfg: open /x: no such file or directory");
  EXPECT_TRUE(out.error().is(ErrorKind::NotExist));

  // Function names are checked when parsing starts, so a dash makes parse fail even for empty
  // text.
  Options bad;
  bad.funcs["no-dash"] = Function::fixed(0, [](std::span<const Value>) -> Result<Value> { return Value(); });
  auto refused = Template::parse("t", "", bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), R"(function name "no-dash" is not a valid identifier)");

  // Functions held in data are called with `call`.
  Value withFn = Value::map({{"F", Function::fixed(1, [](std::span<const Value> a) -> Result<Value> {
                                return Value("f(" + a[0].toString() + ")");
                              })}});
  // A function held in data is run only through call, which checks the count given to
  // Function::fixed; {{.F}} alone is a print error, and call of a null value fails.
  expectAll(
      {
          {"{{call .F 1}}", "f(1)"},
          {"{{call .F}}",
           "exec: template: t:1:2: executing \"t\" at <call .F>: error calling call: wrong number of args "
           "for .F: got 0 want 1"},
          {"{{call .none 1}}",
           "exec: template: t:1:2: executing \"t\" at <call .none 1>: error calling call: call of nil"},
          {"{{.F}}", "exec: template: t:1:2: executing \"t\" at <{{.F}}>: can't print {{.F}} of type func"},
      },
      withFn);
}

// With maxSteps at 50, the doubling recursion fails with the step error, while a three-item range
// stays within the bound and prints normally.
TEST(Template, ExecutionStepsCanBeBounded) {
  Options bounded;
  bounded.maxSteps = 50;
  // Two recursive calls per level would run for ever without the bound.
  const char* exponential = R"({{define "r"}}{{template "r" .}}{{template "r" .}}{{end}}{{template "r" .}})";
  std::string got = run(exponential, Value(), bounded);
  EXPECT_NE(got.find("exceeded maximum number of execution steps (50)"), std::string::npos) << got;
  EXPECT_EQ(run("{{range .}}{{.}}{{end}}", std::vector<int>{1, 2, 3}, bounded), "123");
}

// Both 5000 nested parentheses and 5000 nested ifs are refused at parse time with the same depth
// message.
TEST(Template, DeepNestingIsRefusedNotCrashing) {
  std::string parens = std::string(5000, '(') + "1" + std::string(5000, ')');
  EXPECT_EQ(run("{{" + parens + "}}", Value()), "parse: template: t:1: max expression depth exceeded");
  std::string ifs;
  for (int i = 0; i < 5000; ++i) ifs += "{{if 1}}";
  for (int i = 0; i < 5000; ++i) ifs += "{{end}}";
  EXPECT_EQ(run(ifs, Value()), "parse: template: t:1: max expression depth exceeded");
}

// One parsed template renders twice with different data, and the second output is unaffected by
// the first.
TEST(Template, ParsedOnceExecutedManyTimes) {
  auto t = Template::parse("greeting", "Hello {{.}}!");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name(), "greeting");
  for (const char* who : {"a", "b"}) EXPECT_EQ(*t->render(who), std::string("Hello ") + who + "!");
}

// Every {{- trims the newline and indent before a control action, so a false branch such as Huawei
// leaves no blank line. ne against 0 keeps the targetSdkVersion line for 28, and the placeholders
// map is ranged by key, a_key before b_key, though it is given the other way.
TEST(Template, RealisticGradleScript) {
  const char* gradle = R"(// Generate by Velto for {{.Distro}}
{{- if .Huawei}}
apply plugin: 'com.huawei.agconnect'
{{- end}}
android {
    defaultConfig {
        {{- if ne .Gradle.TargetSDKVersion 0}}
        targetSdkVersion {{.Gradle.TargetSDKVersion}}
        {{- end}}
        {{- if .Gradle.ManifestPlaceholders}}
        manifestPlaceholders = [
            {{- range $k, $v := .Gradle.ManifestPlaceholders}}
            {{$k}}: "{{$v}}",
            {{- end}}
        ]
        {{- end}}
    }
}
)";
  Value data = Value::record(
      "packer.TemplateData",
      {{"Distro", "xiaomi"},
       {"Huawei", false},
       {"Gradle", Value::record("packer.Gradle", {{"TargetSDKVersion", 28},
                                                  {"ManifestPlaceholders", std::map<std::string, std::string>{
                                                                               {"b_key", "2"}, {"a_key", "1"}}}})}});
  EXPECT_EQ(run(gradle, data), R"(// Generate by Velto for xiaomi
android {
    defaultConfig {
        targetSdkVersion 28
        manifestPlaceholders = [
            a_key: "1",
            b_key: "2",
        ]
    }
}
)");
}

// typeName follows Go's type syntax: a mixed list is []interface {}, while Value::list of only
// ints is []int. A float with no fraction prints as 2, and a record prints its values in braces.
TEST(TemplateValue, TypeNamesAndText) {
  struct ValueCase {
    Value value;
    const char* type;
    const char* text;
  };
  std::vector<ValueCase> cases = {
      {Value(), "<nil>", "<nil>"},
      {"s", "string", "s"},
      {-3, "int", "-3"},
      {2.0, "float64", "2"},
      {-0.25, "float64", "-0.25"},
      {true, "bool", "true"},
      {std::vector<std::string>{"a", "b"}, "[]string", "[a b]"},
      {std::vector<int>{}, "[]int", "[]"},
      {std::vector<double>{0.5}, "[]float64", "[0.5]"},
      {Value::list({1, "a"}), "[]interface {}", "[1 a]"},
      {Value::list({1, 2}), "[]int", "[1 2]"},
      {std::map<std::string, std::string>{}, "map[string]string", "map[]"},
      {std::map<std::string, bool>{{"x", true}}, "map[string]bool", "map[x:true]"},
      {Value::map({{"k", Value::list({})}}), "map[string][]interface {}", "map[k:[]]"},
      {Value::record("pkg.T", {{"A", "x"}, {"B", Value::list({1})}}), "pkg.T", "{x [1]}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.typeName(), c.type);
    EXPECT_EQ(c.value.toString(), c.text);
  }
  // find returns a pointer to the named record field, or null when there is none.
  Value r = Value::record("pkg.T", {{"A", "x"}});
  ASSERT_NE(r.find("A"), nullptr);
  EXPECT_EQ(r.find("A")->asString(), "x");
  EXPECT_EQ(r.find("B"), nullptr);
}

TEST(TemplateEscapers, MatchGo) {
  // htmlEscape leaves '+' as it is, while Html escaping of action output writes it as &#43;.
  EXPECT_EQ(htmlEscape(std::string("<'\"&>+\0", 7)), "&lt;&#39;&#34;&amp;&gt;+\xEF\xBF\xBD");
}

}  // namespace
}  // namespace velto::base::tmpl
