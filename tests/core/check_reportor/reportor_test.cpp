/*
 * Tests the check report renderer. Report chooses between two forms: a text layout written to the
 * error stream, or an indented JSON document written to the output stream. Unless verbose, it
 * filters the result lists, and its returned status follows ErrorsCount. The fixtures build one
 * passed and one failed Android run, and the text cases compare whole reports assembled from
 * header, list and footer pieces. Smaller tests pin down the helpers the layout relies on:
 * filterReport, filterResults, outputJSON, duration, formatTime, add and CreateReportTemplate.
 * Printed times depend on the process time zone, so ScopedTimeZone fixes TZ around each test that
 * prints them.
 */
#include "core/check_reportor/reportor.hpp"

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings.hpp"

namespace velto::check_reportor {
namespace {

// Sets the process's time zone for one test and puts the old one back afterwards.
class ScopedTimeZone {
 public:
  // Keeps any existing TZ before overwriting it; tzset makes the C library reread the variable, so
  // local-time formatting sees the new zone at once.
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = ::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // Puts the saved value back, or removes TZ when it was unset at construction, then calls tzset
  // again so later code sees the original zone.
  ~ScopedTimeZone() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  // Copying is deleted so that only one object ever restores the variable.
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  // Left empty when TZ was not set at construction, which tells the destructor to unset it.
  std::optional<std::string> old_;
};

// 2025-03-01T01:05:07 UTC.
constexpr std::int64_t kStart = 1740791107;

// Shared results for the fixtures; in verbose text the message of a passed check is replaced by
// Check Passed, while JSON keeps it.
const CheckResult kE1Passed{true, "E1", "VeltoSDK.json 配置错误", "Invalid or missing VeltoSDK.json configuration"};
const CheckResult kE2Passed{true, "E2", "包名不符合规范", "Package name doesn't match the configured value"};
// The message has embedded line breaks, which the text layout prints as separate lines and JSON
// escapes as \n.
const CheckResult kE6Failed{false, "E6", "高危权限滥用",
                            "Dangerous permissions are being overused\nandroid.permission.READ_SMS\n"
                            "android.permission.CAMERA"};
// The message contains <, > and &, which show that text output keeps them as given while JSON
// escapes them.
const CheckResult kW1Failed{false, "W1", "警告项", "a warning <b> & more"};

// A passed Android run of two checks that took 2 minutes 5 seconds.
CheckReportData passedReport() {
  CheckReportData r;
  r.GameId = "g-100";
  r.Platform = "android";
  r.Distro = "xiaomi_cn";
  // An empty Variant is printed as the placeholder 无 in the text header and as an empty string in
  // JSON.
  r.Variant = "";
  r.SdkVersion = {.Unity = "1.2.0", .Android = "3.4.5", .IOS = ""};
  r.Artifact = "out/app.apk";
  r.StartTime = kStart;
  r.EndTime = kStart + 125;
  r.CheckPassed = true;
  // ErrorsCount of 0 is what lets Report succeed; CheckPassed only chooses the wording of the
  // verdict line.
  r.TotalErrorChecks = 2;
  r.TotalWarningChecks = 0;
  r.Errors = {kE1Passed, kE2Passed};
  r.Warnings = {};
  r.ErrorsCount = 0;
  r.WarningsCount = 0;
  return r;
}

// The same run with a third check, E6, failed with a message of three lines.
CheckReportData failedReport() {
  // Starting from passedReport means only the variant, verdict, totals and error list differ from
  // the passed header.
  CheckReportData r = passedReport();
  r.Variant = "channel";
  r.CheckPassed = false;
  r.TotalErrorChecks = 3;
  r.Errors = {kE1Passed, kE2Passed, kE6Failed};
  // ErrorsCount, not the length of the list, supplies the number in the returned failure message.
  r.ErrorsCount = 1;
  return r;
}

// The footer's last line comes from settings::DocsHost, so the expectation follows whatever host
// the settings return.
std::string rulesAddress() { return settings::DocsHost() + "/velto/artifact-check"; }

// The text printed before the two lists, for the reports above in UTC.
std::string header(const std::string& variant, const std::string& verdict, int total, int errors) {
  // Under the fixture's UTC0 zone the clock reads 01:05:07, yet the suffix is always +08:00, as
  // the formatTime test pins down. The 125 seconds between start and end give the duration line,
  // and the empty iOS version leaves only Unity and Android in the SDK line.
  return "========== 游戏产物 ==========\n"
         "\n"
         "游戏 ID: g-100\n"
         "游戏产物: out/app.apk\n"
         "平台: android\n"
         "发行版本: xiaomi_cn\n"
         "分包标识: " +
         variant +
         "\n"
         "SDK 版本号: Unity 1.2.0 , Android 3.4.5 \n"
         "\n"
         "========== 检查结果 ==========\n"
         "\n"
         "检查结果: " +
         verdict +
         "\n"
         "检查开始: 2025-03-01T01:05:07+08:00\n"
         "检查结束: 2025-03-01T01:07:12+08:00\n"
         "检查耗时: 2分钟 5秒\n"
         "检查总数: " +
         std::to_string(total) +
         "\n"
         "错误总数: " +
         std::to_string(errors) +
         "\n"
         "警告总数: 0\n"
         "\n";
}

// The last section of every text report; Report adds one more line break after it only when errors
// were found.
std::string footer() {
  return "========== 建议操作 ==========\n"
         "\n"
         "请访问Ostrel文档中心的游戏产物检查规则文档，查看检查 ID 对应的问题描述及解决方案：\n"
         "\n" +
         rulesAddress() + "\n";
}

// The failed E6 result as printed: a blank line, then ID and name, then each line of its message.
const std::string kE6Block =
    "\n"
    "E6: 高危权限滥用\n"
    "Dangerous permissions are being overused\n"
    "android.permission.READ_SMS\n"
    "android.permission.CAMERA\n";

// Both captured streams plus the status returned by one Report call.
struct Printed {
  base::Status status;
  std::string out;
  std::string err;
};

// Runs Report against string streams, so a test can check which stream got the report and that the
// other stayed empty.
Printed report(std::string_view output, bool verbose, const CheckReportData& data) {
  std::ostringstream out, err;
  auto status = Report(output, verbose, data, out, err);
  return {std::move(status), out.str(), err.str()};
}

// Fixture that keeps TZ at UTC0 for the whole test, so the header times match header().
class ReportTest : public ::testing::Test {
 protected:
  ScopedTimeZone utc_{"UTC0"};
};

TEST_F(ReportTest, TextLayoutExactly) {
  struct Case {
    const char* name;
    CheckReportData data;
    bool verbose;
    std::string want;
    bool failed;
  };
  // An empty list prints the placeholder between blank lines. Each printed result starts with a
  // blank line, and the list closes with one more. Only the failed runs end with an extra line
  // break after the footer.
  const std::vector<Case> cases = {
      {"all passed: both lists read 无", passedReport(), false,
       header("无", "通过", 2, 0) +
           "========== 错误列表 ==========\n\n无\n\n"
           "========== 警告列表 ==========\n\n无\n\n" +
           footer(),
       false},
      {"all passed, verbose: every result with Check Passed", passedReport(), true,
       header("无", "通过", 2, 0) +
           "========== 错误列表 ==========\n"
           "\nE1: VeltoSDK.json 配置错误\nCheck Passed\n"
           "\nE2: 包名不符合规范\nCheck Passed\n"
           "\n"
           "========== 警告列表 ==========\n\n无\n\n" +
           footer(),
       false},
      {"one failure: only it is listed, all its lines, then one more line break", failedReport(), false,
       header("channel", "失败", 3, 1) + "========== 错误列表 ==========\n" + kE6Block + "\n" +
           "========== 警告列表 ==========\n\n无\n\n" + footer() + "\n",
       true},
      {"one failure, verbose: passed and failed in run order", failedReport(), true,
       header("channel", "失败", 3, 1) + "========== 错误列表 ==========\n" +
           "\nE1: VeltoSDK.json 配置错误\nCheck Passed\n"
           "\nE2: 包名不符合规范\nCheck Passed\n" +
           kE6Block + "\n" + "========== 警告列表 ==========\n\n无\n\n" + footer() + "\n",
       true},
  };
  // SCOPED_TRACE labels any failure with the case name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto printed = report("text", c.verbose, c.data);
    EXPECT_EQ(printed.err, c.want);
    // The text form never writes to the output stream.
    EXPECT_EQ(printed.out, "");
    if (c.failed) {
      ASSERT_FALSE(printed.status);
      // The count in the message comes from ErrorsCount, which is 1 in failedReport.
      EXPECT_EQ(printed.status.error().message(), "artifact check failed, errors found: 1");
    } else {
      EXPECT_TRUE(printed.status) << printed.status.error().message();
    }
  }
}

// GenerateReport returns the template output without Report's closing extra break, even for a
// failed run.
TEST_F(ReportTest, GenerateReportEndsWithOneLineBreakAfterTheRulesAddress) {
  auto text = GenerateReport(failedReport());
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_TRUE(text->ends_with("\n\n" + rulesAddress() + "\n")) << *text;
  // Confirms the extra line break seen from Report is not part of the template itself.
  EXPECT_FALSE(text->ends_with("\n\n\n"));
}

// The line of the layout starting with `label`, without its line break.
std::string lineOf(const std::string& text, const std::string& label) {
  // Searching for the label right after a line break means a label inside another line cannot
  // match; a label on the report's first line is never found.
  auto pos = text.find("\n" + label);
  // A readable placeholder makes a failed comparison show which label was absent.
  if (pos == std::string::npos) return "<missing " + label + ">";
  auto end = text.find('\n', pos + 1);
  // On the last line end is npos, so the requested length runs past the text and substr stops at
  // the string's end.
  return text.substr(pos + 1, end - pos - 1);
}

TEST_F(ReportTest, HeaderLinesKeepTheirSeparatorsWhenValuesAreEmpty) {
  struct Case {
    SdkVersion sdk;
    std::string variant;
    std::string wantSdk;
    std::string wantVariant;
  };
  // Each platform part appears only when its version is non-empty, while the comma and spaces
  // stay. For example, Unity 6000.0 with an empty Android version and iOS 5.1 yields "Unity 6000.0
  // ,  iOS 5.1".
  const std::vector<Case> cases = {
      {{"2022.3", "1.0", ""}, "", "SDK 版本号: Unity 2022.3 , Android 1.0 ", "分包标识: 无"},
      {{"", "", "5.1"}, "v2", "SDK 版本号:  ,  iOS 5.1", "分包标识: v2"},
      {{"", "", ""}, "", "SDK 版本号:  ,  ", "分包标识: 无"},
      {{"6000.0", "", "5.1"}, "", "SDK 版本号: Unity 6000.0 ,  iOS 5.1", "分包标识: 无"},
      {{"a", "b", "c"}, "", "SDK 版本号: Unity a , Android b iOS c", "分包标识: 无"},
  };
  for (const auto& c : cases) {
    CheckReportData data = passedReport();
    data.SdkVersion = c.sdk;
    data.Variant = c.variant;
    auto text = GenerateReport(data);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(lineOf(*text, "SDK 版本号:"), c.wantSdk);
    EXPECT_EQ(lineOf(*text, "分包标识:"), c.wantVariant);
  }
}

TEST_F(ReportTest, TextValuesArePrintedWithoutEscaping) {
  // The artifact holds template syntax, to show that values are inserted as data and not parsed as
  // template text.
  CheckReportData data = failedReport();
  data.GameId = "<game & \"id\">";
  data.Artifact = "dir/{{.GameId}}.apk";
  data.Errors = {{false, "E2", "包名不符合规范", "expected <com.a&b>, got 'com.c'"}};
  auto text = GenerateReport(data);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(lineOf(*text, "游戏 ID:"), "游戏 ID: <game & \"id\">");
  EXPECT_EQ(lineOf(*text, "游戏产物:"), "游戏产物: dir/{{.GameId}}.apk");
  // The message's angle brackets, ampersand and quotes appear exactly as given.
  EXPECT_NE(text->find("\nE2: 包名不符合规范\nexpected <com.a&b>, got 'com.c'\n\n"), std::string::npos) << *text;
}

// The total adds error and warning checks (20 + 4 = 24), and both counts print as set, though the
// filtered lists hold one failed error and no warnings.
TEST_F(ReportTest, CountsAndTotalsAreTheCallersEvenWhenListsAreFiltered) {
  CheckReportData data = failedReport();
  data.TotalErrorChecks = 20;
  data.TotalWarningChecks = 4;
  data.ErrorsCount = 7;
  data.WarningsCount = 2;
  auto printed = report("text", false, data);
  EXPECT_EQ(lineOf(printed.err, "检查总数:"), "检查总数: 24");
  EXPECT_EQ(lineOf(printed.err, "错误总数:"), "错误总数: 7");
  EXPECT_EQ(lineOf(printed.err, "警告总数:"), "警告总数: 2");
  ASSERT_FALSE(printed.status);
  // The message uses ErrorsCount 7, not the single listed failure.
  EXPECT_EQ(printed.status.error().message(), "artifact check failed, errors found: 7");
}

// The JSON form indents two spaces per level, keeps a fixed field order and escapes strings.
TEST_F(ReportTest, JsonDocumentExactly) {
  CheckReportData failed = failedReport();
  failed.Artifact = "a<b>&c.apk";
  failed.Errors.push_back({false, "E26", "QuickSDK 渠道参数配置错误", "missing <quicksdk_android_product_code>"});
  failed.TotalErrorChecks = 4;
  failed.ErrorsCount = 2;

  const std::string head =
      "{\n"
      "  \"game_id\": \"g-100\",\n"
      "  \"platform\": \"android\",\n"
      "  \"distro\": \"xiaomi_cn\",\n";
  const std::string sdk =
      "  \"sdk_version\": {\n"
      "    \"unity\": \"1.2.0\",\n"
      "    \"android\": \"3.4.5\",\n"
      "    \"ios\": \"\"\n"
      "  },\n";
  // The times are raw Unix seconds, not formatTime strings: kStart, and kStart + 125 for the end.
  const std::string times =
      "  \"start_time\": 1740791107,\n"
      "  \"end_time\": 1740791232,\n";
  const std::string passedEntries =
      "    {\n"
      "      \"check_passed\": true,\n"
      "      \"check_id\": \"E1\",\n"
      "      \"check_name\": \"VeltoSDK.json 配置错误\",\n"
      "      \"developer_message\": \"Invalid or missing VeltoSDK.json configuration\"\n"
      "    },\n"
      "    {\n"
      "      \"check_passed\": true,\n"
      "      \"check_id\": \"E2\",\n"
      "      \"check_name\": \"包名不符合规范\",\n"
      "      \"developer_message\": \"Package name doesn't match the configured value\"\n"
      "    }";

  struct Case {
    const char* name;
    CheckReportData data;
    bool verbose;
    std::string want;
    std::optional<std::string> wantError;
  };
  // Without verbose, a list left empty is written as null; in the verbose case the empty warning
  // list is written as []. A failed run still writes the whole document before returning its
  // error.
  const std::vector<Case> cases = {
      {"all passed: null lists", passedReport(), false,
       head + "  \"variant\": \"\",\n" + sdk + "  \"artifact\": \"out/app.apk\",\n" + times +
           "  \"check_passed\": true,\n"
           "  \"total_error_checks\": 2,\n"
           "  \"total_warning_checks\": 0,\n"
           "  \"errors\": null,\n"
           "  \"warnings\": null,\n"
           "  \"errors_count\": 0,\n"
           "  \"warnings_count\": 0\n"
           "}\n",
       std::nullopt},
      {"all passed, verbose: every result, the empty warning list as []", passedReport(), true,
       head + "  \"variant\": \"\",\n" + sdk + "  \"artifact\": \"out/app.apk\",\n" + times +
           "  \"check_passed\": true,\n"
           "  \"total_error_checks\": 2,\n"
           "  \"total_warning_checks\": 0,\n"
           "  \"errors\": [\n" +
           passedEntries +
           "\n  ],\n"
           "  \"warnings\": [],\n"
           "  \"errors_count\": 0,\n"
           "  \"warnings_count\": 0\n"
           "}\n",
       std::nullopt},
      {"two failures: HTML characters and line breaks escaped", failed, false,
       head + "  \"variant\": \"channel\",\n" + sdk + "  \"artifact\": \"a\\u003cb\\u003e\\u0026c.apk\",\n" + times +
           "  \"check_passed\": false,\n"
           "  \"total_error_checks\": 4,\n"
           "  \"total_warning_checks\": 0,\n"
           "  \"errors\": [\n"
           "    {\n"
           "      \"check_passed\": false,\n"
           "      \"check_id\": \"E6\",\n"
           "      \"check_name\": \"高危权限滥用\",\n"
           "      \"developer_message\": \"Dangerous permissions are being overused\\nandroid.permission.READ_SMS"
           "\\nandroid.permission.CAMERA\"\n"
           "    },\n"
           "    {\n"
           "      \"check_passed\": false,\n"
           "      \"check_id\": \"E26\",\n"
           "      \"check_name\": \"QuickSDK 渠道参数配置错误\",\n"
           "      \"developer_message\": \"missing \\u003cquicksdk_android_product_code\\u003e\"\n"
           "    }\n"
           "  ],\n"
           "  \"warnings\": null,\n"
           "  \"errors_count\": 2,\n"
           "  \"warnings_count\": 0\n"
           "}\n",
       "artifact check failed, errors found: 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto printed = report("json", c.verbose, c.data);
    // The document is complete on standard output before the verdict comes back.
    EXPECT_EQ(printed.out, c.want);
    // The JSON form leaves the error stream untouched.
    EXPECT_EQ(printed.err, "");
    if (c.wantError) {
      ASSERT_FALSE(printed.status);
      EXPECT_EQ(printed.status.error().message(), *c.wantError);
    } else {
      EXPECT_TRUE(printed.status) << printed.status.error().message();
    }
  }
}

// Matching is case-sensitive and untrimmed, so any other value, the empty string included, falls
// back to the text layout.
TEST_F(ReportTest, OnlyTheExactWordJsonSelectsTheJsonForm) {
  struct Case {
    const char* output;
    bool json;
  };
  for (const auto& c : std::vector<Case>{{"json", true},
                                         {"JSON", false},
                                         {"Json", false},
                                         {"xml", false},
                                         {"text", false},
                                         {"", false},
                                         {" json", false}}) {
    auto printed = report(c.output, false, passedReport());
    // A passed run succeeds whichever form is chosen.
    EXPECT_TRUE(printed.status) << c.output;
    if (c.json) {
      EXPECT_TRUE(printed.out.starts_with("{\n  \"game_id\"")) << c.output;
      EXPECT_EQ(printed.err, "") << c.output;
    } else {
      EXPECT_EQ(printed.out, "") << c.output;
      EXPECT_TRUE(printed.err.starts_with("========== 游戏产物 ==========\n")) << c.output;
    }
  }
}

// The status follows ErrorsCount alone: 0 succeeds even with a failed warning or CheckPassed
// false, while 1 fails even with CheckPassed true.
TEST_F(ReportTest, VerdictFollowsOnlyTheErrorsCount) {
  struct Case {
    const char* name;
    std::int64_t errorsCount;
    std::int64_t warningsCount;
    bool checkPassed;
    std::optional<std::string> wantError;
  };
  const std::vector<Case> cases = {
      {"nothing failed", 0, 0, true, std::nullopt},
      {"a failed warning alone is no failure", 0, 1, true, std::nullopt},
      {"the caller's failed verdict alone is no failure", 0, 1, false, std::nullopt},
      {"errors found", 3, 0, false, "artifact check failed, errors found: 3"},
      {"the count is taken as given, also against the verdict", 1, 0, true, "artifact check failed, errors found: 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckReportData data = passedReport();
    // A failed warning is present in every case, so the cases differ only in counts and verdict.
    data.Warnings = {kW1Failed};
    data.TotalWarningChecks = 1;
    data.ErrorsCount = c.errorsCount;
    data.WarningsCount = c.warningsCount;
    data.CheckPassed = c.checkPassed;
    // Both output forms must return the same status for the same data.
    for (const char* output : {"text", "json"}) {
      auto printed = report(output, false, data);
      if (c.wantError) {
        ASSERT_FALSE(printed.status) << output;
        EXPECT_EQ(printed.status.error().message(), *c.wantError) << output;
      } else {
        EXPECT_TRUE(printed.status) << output;
      }
    }
    // Text: the extra line break closes the report only when errors were found; the verdict line is the caller's.
    auto text = report("text", false, data).err;
    EXPECT_EQ(text.ends_with(rulesAddress() + "\n\n"), c.wantError.has_value());
    EXPECT_EQ(lineOf(text, "检查结果:"), std::string("检查结果: ") + (c.checkPassed ? "通过" : "失败"));
  }
}

// Without verbose, only the failed W1 is listed, and its message keeps its HTML characters in
// text.
TEST_F(ReportTest, FailedWarningIsListedAndCounted) {
  CheckReportData data = passedReport();
  data.Warnings = {{true, "W0", "通过的警告", "fine"}, kW1Failed};
  data.TotalWarningChecks = 2;
  data.WarningsCount = 1;
  auto text = report("text", false, data);
  ASSERT_TRUE(text.status);
  EXPECT_NE(text.err.find("========== 警告列表 ==========\n\nW1: 警告项\na warning <b> & more\n\n"
                          "========== 建议操作"),
            std::string::npos)
      << text.err;
  // W0 passed, so filtering removes it from the whole text.
  EXPECT_EQ(text.err.find("W0"), std::string::npos);

  auto json = report("json", false, data);
  ASSERT_TRUE(json.status);
  // Warning entries use the same field order as error entries.
  EXPECT_NE(json.out.find("\"warnings\": [\n    {\n      \"check_passed\": false,\n      \"check_id\": \"W1\""),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"developer_message\": \"a warning \\u003cb\\u003e \\u0026 more\""), std::string::npos);
  EXPECT_NE(json.out.find("\"warnings_count\": 1\n"), std::string::npos);
}

// filterReport returns a changed copy. Only the result lists differ: without verbose they keep the
// failed entries in their original order, with verbose they keep every entry.
TEST(FilterReport, KeepsFailedResultsInOrderUnlessVerbose) {
  const CheckResult f1{false, "E3", "n3", "m3"};
  const CheckResult f2{false, "E9", "n9", "m9"};
  CheckReportData data = failedReport();
  data.Errors = {kE1Passed, f1, kE2Passed, f2};
  data.Warnings = {kW1Failed, {true, "W2", "n", "m"}};
  data.ErrorsCount = 2;

  CheckReportData quiet = filterReport(data, false);
  // f1 and f2 keep their relative order once the passed E1 and E2 between them are removed.
  EXPECT_EQ(quiet.Errors, (std::vector<CheckResult>{f1, f2}));
  EXPECT_EQ(quiet.Warnings, std::vector<CheckResult>{kW1Failed});
  EXPECT_EQ(quiet.ErrorsCount, 2);
  EXPECT_EQ(quiet.TotalErrorChecks, data.TotalErrorChecks);
  EXPECT_EQ(quiet.GameId, data.GameId);
  // The caller's report is left as it was.
  EXPECT_EQ(data.Errors.size(), 4u);

  CheckReportData verbose = filterReport(data, true);
  EXPECT_EQ(verbose.Errors, data.Errors);
  EXPECT_EQ(verbose.Warnings, data.Warnings);

  // A list with no failed results filters to empty, just like an empty input.
  EXPECT_TRUE(filterResults({kE1Passed, kE2Passed}).empty());
  EXPECT_TRUE(filterResults({}).empty());
}

// With the stream in a bad state, outputJSON returns the write error instead of the verdict
// message, although failedReport has ErrorsCount 1.
TEST(OutputJSON, WriteFailureIsReportedInsteadOfTheVerdict) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  auto status = outputJSON(failedReport(), EmptyList::Null, out);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message().find("artifact check failed"), std::string::npos);
}

// duration prints whole minutes and the remaining seconds. It drops a zero seconds part once there
// is a minute (60 gives 1分钟) and has no hours unit (3601 gives 60 minutes 1 second). An end before
// the start gives 0秒.
TEST(LayoutFunctions, DurationInSecondsAndMinutes) {
  struct Case {
    std::int64_t end;
    std::int64_t start;
    const char* want;
  };
  for (const auto& c : std::vector<Case>{
           {100, 100, "0秒"},
           {159, 100, "59秒"},
           {160, 100, "1分钟"},
           {220, 100, "2分钟"},
           {225, 100, "2分钟 5秒"},
           {100 + 3601, 100, "60分钟 1秒"},
           {99, 100, "0秒"},
           {-5, 10, "0秒"},
           {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
            "307445734561825860分钟 15秒"},
       }) {
    // For INT64_MAX minus INT64_MIN, the result matches the unsigned 64-bit difference
    // 18446744073709551615 seconds, which is 307445734561825860 minutes and 15 seconds; it is not
    // clamped to 0 like the negative cases.
    EXPECT_EQ(duration(c.end, c.start), c.want) << c.end << " - " << c.start;
  }
}

// formatTime converts with the local zone but always appends +08:00. EST5 moves 01:05:07 UTC back
// five hours to 20:05:07 on the previous day, and CST-8 moves it forward to 09:05:07.
TEST(LayoutFunctions, FormatTimeUsesTheLocalZoneAndAFixedOffset) {
  struct Case {
    const char* tz;
    std::int64_t ts;
    const char* want;
  };
  for (const auto& c : std::vector<Case>{
           {"UTC0", 0, "1970-01-01T00:00:00+08:00"},
           {"UTC0", kStart, "2025-03-01T01:05:07+08:00"},
           {"CST-8", kStart, "2025-03-01T09:05:07+08:00"},
           // Another zone's clock is shown, still with +08:00.
           {"EST5", kStart, "2025-02-28T20:05:07+08:00"},
           {"CST-8", 1735660800, "2025-01-01T00:00:00+08:00"},
           {"UTC0", 253402300799, "9999-12-31T23:59:59+08:00"},
       }) {
    // Each case sets its own zone, since this test has no fixture.
    ScopedTimeZone zone(c.tz);
    EXPECT_EQ(formatTime(c.ts), c.want) << c.tz << " " << c.ts;
  }
}

// add wraps as signed 32-bit arithmetic: INT32_MAX + 1 gives INT32_MIN.
TEST(LayoutFunctions, AddIsA32BitSum) {
  EXPECT_EQ(add(26, 0), 26);
  EXPECT_EQ(add(-3, 5), 2);
  EXPECT_EQ(add(std::numeric_limits<std::int32_t>::max(), 1), std::numeric_limits<std::int32_t>::min());
}

// The rendered lines show that the template calls formatTime, duration and add. Under CST-8 the
// start shows 09:05:07, 60 seconds prints as one minute, and INT32_MAX + 1 checks prints
// -2147483648.
TEST(CreateReportTemplate, RegistersTheLayoutFunctionsUnderTheirNames) {
  ScopedTimeZone zone("CST-8");
  auto tmpl = CreateReportTemplate();
  ASSERT_TRUE(tmpl) << tmpl.error().message();
  EXPECT_EQ(tmpl->name(), "report");
  CheckReportData data = passedReport();
  data.TotalErrorChecks = std::numeric_limits<std::int32_t>::max();
  data.TotalWarningChecks = 1;
  data.EndTime = kStart + 60;
  auto text = GenerateReport(data);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(lineOf(*text, "检查开始:"), "检查开始: 2025-03-01T09:05:07+08:00");
  EXPECT_EQ(lineOf(*text, "检查耗时:"), "检查耗时: 1分钟");
  EXPECT_EQ(lineOf(*text, "检查总数:"), "检查总数: -2147483648");
}

}  // namespace
}  // namespace velto::check_reportor
