/*
 * Turns one CheckReportData into either a JSON document on one stream or a text layout, rendered
 * through the template engine, on another, and takes the run's verdict from ErrorsCount alone.
 * Report first drops passed results unless verbose, then picks the form. The text path converts
 * the report into a tree of template Values whose field names must match the layout's
 * placeholders, with formatTime, duration and add registered as layout functions. Both forms write
 * the whole report before returning the verdict error, so a failed run still prints.
 * optionWarnings separately checks command options against a catalogue's code lists.
 */
#include "core/check_reportor/reportor.hpp"

#include <time.h>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <span>

#include "base/json.hpp"
#include "base/text.hpp"
#include "core/settings.hpp"

namespace velto::check_reportor {
namespace {

using base::tmpl::Function;
using base::tmpl::Kind;
using base::tmpl::Record;
using base::tmpl::Value;

// The text layout. A result block lists each entry after an empty line and closes with one more empty line;
// a block without entries reads "无". The address of the rules page follows the last line.
constexpr std::string_view kLayout =
    R"(========== 游戏产物 ==========

游戏 ID: {{.GameId}}
游戏产物: {{.Artifact}}
平台: {{.Platform}}
发行版本: {{.Distro}}
分包标识: {{if .Variant}}{{.Variant}}{{else}}无{{end}}
SDK 版本号: {{with .SdkVersion}}{{if .Unity}}Unity {{.Unity}}{{end}} , {{if .Android}}Android {{.Android}}{{end}} {{if .IOS}}iOS {{.IOS}}{{end}}{{end}}

========== 检查结果 ==========

检查结果: {{if .CheckPassed}}通过{{else}}失败{{end}}
检查开始: {{formatTime .StartTime}}
检查结束: {{formatTime .EndTime}}
检查耗时: {{duration .EndTime .StartTime}}
检查总数: {{add .TotalErrorChecks .TotalWarningChecks}}
错误总数: {{.ErrorsCount}}
警告总数: {{.WarningsCount}}

========== 错误列表 ==========
{{template "results" .Errors}}========== 警告列表 ==========
{{template "results" .Warnings}}========== 建议操作 ==========

请访问Ostrel文档中心的游戏产物检查规则文档，查看检查 ID 对应的问题描述及解决方案：

{{define "results"}}{{if .}}{{range .}}
{{.Id}}: {{.Name}}
{{if .Passed}}Check Passed{{else}}{{.DeveloperMessage}}{{end}}
{{end}}
{{else}}
无

{{end}}{{end}})";

// Appended after the docs host when the template is parsed, so the full address becomes the
// layout's final line.
constexpr std::string_view kRulesPath = "/velto/artifact-check";

// These keys are what the "results" sub-template reads as .Passed, .Id, .Name and
// .DeveloperMessage; renaming either side breaks execution.
Value resultValue(const CheckResult& r) {
  return Value(
      Record{"check_reportor.CheckResult",
             {{"Passed", r.Passed}, {"Id", r.Id}, {"Name", r.Name}, {"DeveloperMessage", r.DeveloperMessage}}});
}

// An empty list gives an empty List, which the layout's {{if .}} takes as false, so the block
// prints "无".
Value resultsValue(const std::vector<CheckResult>& results) {
  base::tmpl::List items;
  items.reserve(results.size());
  for (const auto& r : results) items.push_back(resultValue(r));
  return Value(std::move(items));
}

Value reportValue(const CheckReportData& r) {
  Value sdk =
      Value::record("check_reportor.SdkVersion",
                    {{"Unity", r.SdkVersion.Unity}, {"Android", r.SdkVersion.Android}, {"IOS", r.SdkVersion.IOS}});
  return Value(Record{"check_reportor.CheckReportData",
                      {{"GameId", r.GameId},
                       {"Platform", r.Platform},
                       {"Distro", r.Distro},
                       {"Variant", r.Variant},
                       {"SdkVersion", sdk},
                       {"Artifact", r.Artifact},
                       {"StartTime", r.StartTime},
                       {"EndTime", r.EndTime},
                       {"CheckPassed", r.CheckPassed},
                       {"TotalErrorChecks", r.TotalErrorChecks},
                       {"TotalWarningChecks", r.TotalWarningChecks},
                       {"Errors", resultsValue(r.Errors)},
                       {"Warnings", resultsValue(r.Warnings)},
                       {"ErrorsCount", r.ErrorsCount},
                       {"WarningsCount", r.WarningsCount}}});
}

// The integer argument `index` of a layout function, or the error that stops the execution.
base::Result<std::int64_t> intArg(std::span<const Value> args, std::size_t index) {
  // Only Kind::Int is accepted; any other kind stops the template execution with an error that
  // names the value's type.
  const Value& v = args[index];
  if (v.kind() != Kind::Int)
    return base::fail(base::errorf("wrong type for value; expected integer; got %s", v.typeName()));
  return v.asInt();
}

base::tmpl::FuncMap layoutFunctions() {
  base::tmpl::FuncMap funcs;
  funcs.emplace("formatTime", Function::fixed(1, [](std::span<const Value> args) -> base::Result<Value> {
                  auto ts = intArg(args, 0);
                  if (!ts) return base::fail(ts.error());
                  return Value(formatTime(*ts));
                }));
  // Arguments arrive as end, then start, matching {{duration .EndTime .StartTime}} in the layout.
  funcs.emplace("duration", Function::fixed(2, [](std::span<const Value> args) -> base::Result<Value> {
                  auto end = intArg(args, 0);
                  if (!end) return base::fail(end.error());
                  auto start = intArg(args, 1);
                  if (!start) return base::fail(start.error());
                  return Value(duration(*end, *start));
                }));
  // Both 64-bit arguments are truncated to 32 bits before the wrapping add: 3 and 4 give 7.
  funcs.emplace("add", Function::fixed(2, [](std::span<const Value> args) -> base::Result<Value> {
                  auto a = intArg(args, 0);
                  if (!a) return base::fail(a.error());
                  auto b = intArg(args, 1);
                  if (!b) return base::fail(b.error());
                  return Value(add(static_cast<std::int32_t>(*a), static_cast<std::int32_t>(*b)));
                }));
  return funcs;
}

// null is written only for an empty list under EmptyList::Null; a non-empty list is always an
// array. For example, a non-verbose run in which every check passed writes "errors": null.
base::OrderedJson resultsJson(const std::vector<CheckResult>& results, EmptyList emptyList) {
  if (results.empty() && emptyList == EmptyList::Null) return nullptr;
  base::OrderedJson list = base::OrderedJson::array();
  for (const auto& r : results) {
    base::OrderedJson item = base::OrderedJson::object();
    item["check_passed"] = r.Passed;
    item["check_id"] = r.Id;
    item["check_name"] = r.Name;
    item["developer_message"] = r.DeveloperMessage;
    list.push_back(std::move(item));
  }
  return list;
}

// The message carries only the count, so JSON and text runs fail with the same error.
base::Error verdictError(std::int64_t errorsCount) {
  return base::errorf("artifact check failed, errors found: %d", errorsCount);
}

}  // namespace

// output is compared exactly: "JSON", "text" or any other value gives the text form on err.
// Non-verbose JSON writes empty lists as null.
base::Status Report(std::string_view output, bool verbose, const CheckReportData& report, std::ostream& out,
                    std::ostream& err) {
  CheckReportData filtered = filterReport(report, verbose);
  if (output == "json") return outputJSON(filtered, verbose ? EmptyList::Array : EmptyList::Null, out);
  return outputText(filtered, err);
}

base::Status Report(std::string_view output, bool verbose, const CheckReportData& report) {
  return Report(output, verbose, report, std::cout, std::cerr);
}

// Only the lists are filtered; the counts and CheckPassed are kept as the caller gave them.
CheckReportData filterReport(const CheckReportData& report, bool verbose) {
  CheckReportData copy = report;
  if (!verbose) {
    copy.Errors = filterResults(report.Errors);
    copy.Warnings = filterResults(report.Warnings);
  }
  return copy;
}

std::vector<CheckResult> filterResults(const std::vector<CheckResult>& results) {
  std::vector<CheckResult> failed;
  for (const auto& r : results)
    if (!r.Passed) failed.push_back(r);
  return failed;
}

// OrderedJson keeps insertion order, so keys appear in exactly this order in the output.
std::string reportJson(const CheckReportData& report, EmptyList emptyList) {
  base::OrderedJson sdk = base::OrderedJson::object();
  sdk["unity"] = report.SdkVersion.Unity;
  sdk["android"] = report.SdkVersion.Android;
  sdk["ios"] = report.SdkVersion.IOS;

  base::OrderedJson doc = base::OrderedJson::object();
  doc["game_id"] = report.GameId;
  doc["platform"] = report.Platform;
  doc["distro"] = report.Distro;
  doc["variant"] = report.Variant;
  doc["sdk_version"] = std::move(sdk);
  doc["artifact"] = report.Artifact;
  doc["start_time"] = report.StartTime;
  doc["end_time"] = report.EndTime;
  doc["check_passed"] = report.CheckPassed;
  doc["total_error_checks"] = report.TotalErrorChecks;
  doc["total_warning_checks"] = report.TotalWarningChecks;
  doc["errors"] = resultsJson(report.Errors, emptyList);
  doc["warnings"] = resultsJson(report.Warnings, emptyList);
  doc["errors_count"] = report.ErrorsCount;
  doc["warnings_count"] = report.WarningsCount;
  return base::dumpJson(doc, "", "  ", base::HtmlEscape::On);
}

base::Status outputJSON(const CheckReportData& report, EmptyList emptyList, std::ostream& out) {
  out << reportJson(report, emptyList) << '\n';
  out.flush();
  // The stream is checked after flushing, so a failed write is returned in place of the verdict
  // error.
  if (!out) return base::fail("write report: the output stream failed");
  // The verdict follows ErrorsCount only: ErrorsCount 2 fails even with CheckPassed true or an
  // empty Errors list.
  if (report.ErrorsCount > 0) return base::fail(verdictError(report.ErrorsCount));
  return {};
}

base::Status outputJSON(const CheckReportData& report) { return outputJSON(report, EmptyList::Array, std::cout); }

base::Status outputText(const CheckReportData& report, std::ostream& err) {
  auto text = GenerateReport(report);
  if (!text) return base::fail(base::errorf("report generation failure: %v", text.error()));
  err << *text;
  // The extra line break is written only on failure, before the verdict error is returned.
  if (report.ErrorsCount > 0) {
    err << '\n';
    err.flush();
    return base::fail(verdictError(report.ErrorsCount));
  }
  err.flush();
  return {};
}

base::Status outputText(const CheckReportData& report) { return outputText(report, std::cerr); }

base::Result<std::string> GenerateReport(const CheckReportData& report) {
  // The template is parsed on every call, so the docs host is read each time.
  auto tmpl = CreateReportTemplate();
  if (!tmpl) return base::fail(tmpl.error());
  std::string buffer;
  if (auto st = tmpl->execute(buffer, reportValue(report)); !st)
    return base::fail(base::errorf("template execution failed.: %v", st.error()));
  // The layout ends with the address without a line break; this supplies it.
  buffer += '\n';
  return buffer;
}

base::Result<base::tmpl::Template> CreateReportTemplate() {
  base::tmpl::Options options;
  options.funcs = layoutFunctions();
  // The rules page is the layout's last line; its host is a build-time setting.
  std::string layout(kLayout);
  layout += settings::DocsHost();
  layout += kRulesPath;
  return base::tmpl::Template::parse("report", layout, options);
}

std::string formatTime(std::int64_t timestamp) {
  time_t t = static_cast<time_t>(timestamp);
  struct tm local {};
  // A time the C library cannot break down (billions of years away) prints as the first day of year 1.
  if (!localtime_r(&t, &local)) {
    local = tm{};
    local.tm_mday = 1;
    local.tm_year = 1 - 1900;
  }
  // tm_year + 1900L is a long, so a far-off year cannot overflow int; tm_year 125 with tm_mon 2
  // prints "2025-03-…".
  return base::sprintf("%04d-%02d-%02dT%02d:%02d:%02d+08:00", local.tm_year + 1900L, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
}

std::string duration(std::int64_t end, std::int64_t start) {
  // A negative span is reported as "0秒" and never as a negative count.
  if (end < start) return "0秒";
  // Unsigned so that the full range between two 64-bit times fits.
  std::uint64_t seconds = static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start);
  // Examples: 59 gives "59秒", 120 gives "2分钟", and 125 gives "2分钟 5秒".
  if (seconds < 60) return base::sprintf("%d秒", seconds);
  if (seconds % 60 == 0) return base::sprintf("%d分钟", seconds / 60);
  return base::sprintf("%d分钟 %d秒", seconds / 60, seconds % 60);
}

std::int32_t add(std::int32_t a, std::int32_t b) {
  // Adding as unsigned wraps without signed overflow: INT32_MAX plus 1 gives INT32_MIN.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::vector<std::string> optionWarnings(std::string_view output, const std::vector<std::string>& noErrors,
                                        const ErrorCodes& codes) {
  std::vector<std::string> warnings;
  // The comparison is exact and case-sensitive, so "JSON" also gets this warning.
  if (output != "text" && output != "json")
    warnings.push_back(base::sprintf("--output %q is neither text nor json: the text report is printed", output));
  auto range = [](const std::vector<std::string>& list) {
    // For example, {"E1","E2","E3"} gives "E1 to E3", and an empty list gives "".
    return list.empty() ? std::string() : list.front() + " to " + list.back();
  };
  // Mandatory codes are checked first, and skippable codes add nothing. A code that is repeated is
  // warned about once per occurrence.
  for (const auto& code : noErrors) {
    if (std::find(codes.Mandatory.begin(), codes.Mandatory.end(), code) != codes.Mandatory.end()) {
      warnings.push_back(base::sprintf("--no-errors %s changes nothing: %s always run", code, range(codes.Mandatory)));
    } else if (std::find(codes.Skippable.begin(), codes.Skippable.end(), code) == codes.Skippable.end()) {
      std::string warning =
          base::sprintf("--no-errors %q names no check that can be skipped (%s)", code, range(codes.Skippable));
      // Only the lookup uses the trimmed code, so " E5" can still be matched while the message
      // quotes it untrimmed.
      if (auto near = base::closestMatch(base::trimAsciiSpace(code), codes.Skippable))
        warning += "; did you mean " + *near + "?";
      warnings.push_back(std::move(warning));
    }
  }
  return warnings;
}

}  // namespace velto::check_reportor
