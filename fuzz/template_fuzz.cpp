// Fuzz target of the text template engine: parses the input as a template and executes it on fixed data.
// The first byte picks the delimiters and the escaping; the rest is the template text.
//
// Not part of the default build. With a clang whose standard library offers std::expected:
//   clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -Isrc fuzz/template_fuzz.cpp
//     src/base/template*.cpp src/base/error.cpp -lfmt -o template_fuzz
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/template.hpp"

namespace {

using velto::base::Result;
using namespace velto::base::tmpl;

const Value& data() {
  static const Value value = Value::map({
      {"s", "a<b>&\"'+"},
      {"n", 3},
      {"f", 2.5},
      {"t", true},
      {"L", std::vector<std::string>{"x", "y", "z"}},
      {"I", std::vector<int>{0, 1, -2}},
      {"M", std::map<std::string, std::string>{{"k", "v"}, {"a", ""}}},
      {"R", Value::record("fuzz.R", {{"Name", "n"}, {"List", Value::list({1, "two", Value()})}})},
      {"none", Value()},
      {"F", Function::variadic(0,
                               [](std::span<const Value> args) -> Result<Value> {
                                 return Value(static_cast<std::int64_t>(args.size()));
                               })},
  });
  return value;
}

const Options& options(std::uint8_t selector) {
  static const std::vector<Options> all = [] {
    FuncMap funcs;
    funcs["add"] = Function::fixed(2, [](std::span<const Value> a) -> Result<Value> {
      if (a[0].kind() != Kind::Int || a[1].kind() != Kind::Int) return velto::base::fail("add needs integers");
      return Value(a[0].asInt() + a[1].asInt());
    });
    std::vector<Options> out;
    for (int i = 0; i < 4; ++i) {
      Options o;
      if (i & 1) {
        o.leftDelim = "<%";
        o.rightDelim = "%>";
      }
      o.escaping = (i & 2) ? Escaping::Html : Escaping::None;
      o.funcs = funcs;
      // Recursive templates can branch exponentially; keep every run short.
      o.maxSteps = 20000;
      out.push_back(std::move(o));
    }
    return out;
  }();
  return all[selector % all.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0 || size > 16384) return 0;
  std::string_view text(reinterpret_cast<const char*>(bytes + 1), size - 1);
  auto t = Template::parse("fuzz", text, options(bytes[0]));
  if (!t) return 0;
  std::string out;
  auto st = t->execute(out, data());
  (void)st;
  return 0;
}
