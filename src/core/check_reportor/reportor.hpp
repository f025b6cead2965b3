// The check report of the artifact checks: the records of one run, the text and JSON forms, and the verdict.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/template.hpp"

namespace velto::check_reportor {

// The outcome of one check.
struct CheckResult {
  bool Passed = false;           // check_passed
  std::string Id;                // check_id, e.g. "E1"
  std::string Name;              // check_name
  std::string DeveloperMessage;  // developer_message

  bool operator==(const CheckResult&) const = default;
};

// Versions of the SDK found in the artifact.
struct SdkVersion {
  std::string Unity;
  std::string Android;
  std::string IOS;
};

// One report; the caller fills every field, the counts and the verdict included.
struct CheckReportData {
  std::string GameId;
  std::string Platform;
  std::string Distro;
  std::string Variant;
  check_reportor::SdkVersion SdkVersion;  // qualified: the member shares the type's name
  std::string Artifact;
  std::int64_t StartTime = 0;
  std::int64_t EndTime = 0;
  bool CheckPassed = false;
  std::int32_t TotalErrorChecks = 0;
  std::int32_t TotalWarningChecks = 0;
  std::vector<CheckResult> Errors;
  std::vector<CheckResult> Warnings;
  std::int64_t ErrorsCount = 0;
  std::int64_t WarningsCount = 0;
};

// Prints the report, JSON to `out` when `output` is exactly "json", else the text layout to `err`; without
// `verbose` only failed results are listed. Returns "artifact check failed, errors found: %d" when ErrorsCount > 0.
base::Status Report(std::string_view output, bool verbose, const CheckReportData& report, std::ostream& out,
                    std::ostream& err);
// Report with standard output and standard error.
base::Status Report(std::string_view output, bool verbose, const CheckReportData& report);

// A copy of the report; unless `verbose`, its Errors and Warnings hold only the failed results.
CheckReportData filterReport(const CheckReportData& report, bool verbose);
// The failed results in their order (empty when all passed).
std::vector<CheckResult> filterResults(const std::vector<CheckResult>& results);

// How the JSON form writes a list without entries: as null (the list that filterResults leaves when nothing
// failed) or as [] (a list the caller gave empty).
enum class EmptyList { Null, Array };

// The JSON document of a report: two-space indent, HTML escaping on, members in record order, no final line break.
std::string reportJson(const CheckReportData& report, EmptyList emptyList);
// Writes the JSON document and one line break to `out`; returns the write failure or the verdict error.
base::Status outputJSON(const CheckReportData& report, EmptyList emptyList, std::ostream& out);
// outputJSON to standard output, empty lists written as [].
base::Status outputJSON(const CheckReportData& report);

// Writes the text layout to `err` (and one more line break when errors were found); returns
// "report generation failure: %v" or the verdict error.
base::Status outputText(const CheckReportData& report, std::ostream& err);
// outputText to standard error.
base::Status outputText(const CheckReportData& report);

// The rendered text layout followed by one line break; failure: "template execution failed.: %v".
base::Result<std::string> GenerateReport(const CheckReportData& report);
// Parses the text layout as the template "report" with formatTime, duration and add registered.
base::Result<base::tmpl::Template> CreateReportTemplate();

// The Unix time in the local time zone as "2025-03-01T09:05:07", always followed by "+08:00".
std::string formatTime(std::int64_t timestamp);
// The time from start to end as "59秒", "2分钟" or "2分钟 5秒"; "0秒" when end is before start.
std::string duration(std::int64_t end, std::int64_t start);
// The 32-bit sum (wrapping) of two counts.
std::int32_t add(std::int32_t a, std::int32_t b);

// The error codes of a check catalogue as --no-errors sees them, each list in catalogue order.
struct ErrorCodes {
  std::vector<std::string> Mandatory;  // always run, whatever --no-errors says
  std::vector<std::string> Skippable;  // skipped when --no-errors names them
};
// Warnings about check options that change nothing, one line each without "warning: ": an output form other than
// "text" and "json" (the text report is printed), and --no-errors codes that are mandatory or name no check that
// can be skipped (codes are case-sensitive; a near code is suggested).
std::vector<std::string> optionWarnings(std::string_view output, const std::vector<std::string>& noErrors,
                                        const ErrorCodes& codes);

}  // namespace velto::check_reportor
