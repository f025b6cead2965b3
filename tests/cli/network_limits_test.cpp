// `velto` against a hostile build server through the real binary: answers that trickle, take too long, grow past
// their size limit or never end, and redirects to schemes other than http(s). Each must end the command with a
// clear error naming the URL, and leave no file of the refused answer.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/example_game.hpp"
#include "support/text.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Env = std::map<std::string, std::optional<std::string>>;

constexpr const char* kIconPath = "/static/icons/xiaomi.png";

class HostileServer : public ExampleGameTest {
 protected:
  // `android init` of the xiaomi distro, which asks for distros, signing key, parameters and MSA certificates, and
  // downloads an icon.
  CliResult init(Env env = {}) {
    return box.run({"android", "init", "--data-dir", data(), "--distros", "xiaomi"}, env, memoryCap_);
  }
  // Caps the address space of the runs that follow (ulimit -v), so that a velto that grew without bound fails soon
  // instead of taking the machine's memory.
  void limitMemory(int mebibytes) {
    if (memoryCanBeLimited())
      memoryCap_ = {"bash", "-c", "ulimit -v " + std::to_string(mebibytes * 1024) + " && exec \"$@\"", "capped"};
  }
  // Sanitizer builds reserve vast address space and cannot run under a cap.
  static bool memoryCanBeLimited() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
  }
  std::string url(const std::string& path) const { return server->url() + path; }
  std::string icon() const { return data() + "/android/xiaomi/game_icon.png"; }
  // Files below the data folder whose names say they are temporary.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(data()))
      if (contains(e.path().filename().string(), ".tmp")) out.push_back(e.path());
    return out;
  }

 private:
  std::vector<std::string> memoryCap_;
};

TEST_F(HostileServer, TricklingAnswersAreAbandonedBelowTheMinimumRate) {
  // One byte every 20 ms never trips the stall limit; it is far below 1 KB/s, which over a window of 2 s ends it.
  struct Case {
    const char* name;
    json fault;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"build server answer",
       {{"path", "/v1/build/distros"}, {"trickle_ms", 20}},
       url("/v1/build/distros?platform=android")},
      {"icon", {{"path", kIconPath}, {"trickle_ms", 20}, {"body_size", 4000}}, url(kIconPath)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server->clearFaults());
    ASSERT_TRUE(server->addFault(c.fault));
    auto r = init({{"VELTO_HTTP_STALL_TIMEOUT", "5"}, {"VELTO_HTTP_MIN_RATE_WINDOW", "2"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Get \"" + c.url + "\": answer arriving slower than 1024 bytes/s over 2 s\n")) << r.err;
    EXPECT_FALSE(fs::exists(icon()));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(HostileServer, BuildServerRequestsHaveADeadline) {
  // Fast enough for the rate (200 bytes/s over 100), too slow for a deadline of 2 s.
  ASSERT_TRUE(server->addFault({{"path", "/v1/build/signing-key"}, {"trickle_ms", 5}, {"body_size", 4000}}));
  auto r =
      init({{"VELTO_HTTP_MIN_RATE", "100"}, {"VELTO_HTTP_MIN_RATE_WINDOW", "1"}, {"VELTO_HTTP_API_DEADLINE", "2"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      contains(r.err, "Get \"" + url("/v1/build/signing-key?platform=android") + "\": no complete answer within 2 s\n"))
      << r.err;
}

TEST_F(HostileServer, AnswersPastTheirSizeLimitAreRefusedWhileArriving) {
  // A velto that buffered without bound would reach the memory cap and abort instead of failing cleanly.
  limitMemory(1024);
  struct Case {
    const char* name;
    json fault;
    Env env;
    std::string message;  // the line on standard error, after "Error: " or "warning: "
    int status = 1;
  };
  const std::vector<Case> cases = {
      {"endless build server answer, default limit",
       {{"path", "/v1/build/signing-key"}, {"endless", true}},
       {},
       "Get \"" + url("/v1/build/signing-key?platform=android") + "\": answer larger than the limit of 16777216 bytes"},
      {"icon announcing its size",
       {{"path", kIconPath}, {"body_size", 3 << 20}},
       {{"VELTO_HTTP_MAX_ICON_BYTES", "1048576"}},
       "Get \"" + url(kIconPath) + "\": answer of 3145728 bytes is larger than the limit of 1048576 bytes"},
      {"icon without a length",
       {{"path", kIconPath}, {"body_size", 3 << 20}, {"content_length", false}},
       {{"VELTO_HTTP_MAX_ICON_BYTES", "1048576"}},
       "Get \"" + url(kIconPath) + "\": answer larger than the limit of 1048576 bytes"},
      // Missing certificates only warn in `init`; the refused answer is not taken for them.
      {"endless certificates",
       {{"path", "/v1/build/msa-certs"}, {"endless", true}},
       {{"VELTO_HTTP_MAX_CERTS_BYTES", "65536"}},
       "Get \"" + url("/v1/build/msa-certs?bundle_id=com.ostrel.demogame.mi") +
           "\": answer larger than the limit of 65536 bytes",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data());
    fs::create_directories(data());
    ASSERT_TRUE(server->clearFaults());
    ASSERT_TRUE(server->addFault(c.fault));
    auto r = init(c.env);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 1) {
      EXPECT_EQ(r.err, "Error: " + c.message + "\n");
      EXPECT_FALSE(fs::exists(icon()));
    } else {
      EXPECT_TRUE(contains(r.out, "warning: " + c.message + "\n")) << r.out;
      EXPECT_FALSE(fs::exists(data() + "/android/com.ostrel.demogame.mi.cert.pem"));
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(HostileServer, RunningOutOfMemoryIsAnErrorNotASignal) {
  if (!memoryCanBeLimited()) GTEST_SKIP() << "address space cannot be capped under sanitizers";
  // With the size limit turned off, an endless answer fills the memory cap.
  limitMemory(256);
  ASSERT_TRUE(server->addFault({{"path", "/v1/build/signing-key"}, {"endless", true}}));
  auto r = init({{"VELTO_HTTP_MAX_API_BYTES", "0"}});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(r.err.starts_with("Error: ") && contains(r.err, "out of memory")) << r.err;
}

TEST_F(HostileServer, OnlyHttpAndHttpsAreFetched) {
  struct Case {
    const char* name;
    json fault;
  };
  const std::vector<Case> cases = {
      {"redirect to a local file",
       {{"path", kIconPath}, {"status", 302}, {"headers", {{"Location", "file:///etc/passwd"}}}}},
      {"redirect to ftp",
       {{"path", kIconPath}, {"status", 301}, {"headers", {{"Location", "ftp://127.0.0.1/icon.png"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server->clearFaults());
    ASSERT_TRUE(server->addFault(c.fault));
    auto r = init();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Get \"" + url(kIconPath) + "\": ")) << r.err;
    EXPECT_FALSE(fs::exists(icon()));
  }
  // An icon URL of another scheme is refused before any request.
  json distros = {{"distros",
                   {{{"distro", "xiaomi"},
                     {"bundle_id", "com.ostrel.demogame.mi"},
                     {"game_icon_url", "file:///etc/passwd"},
                     {"domains", {"xiaomi"}}}}}};
  ASSERT_TRUE(server->clearFaults());
  ASSERT_TRUE(server->addFault({{"path", "/v1/build/distros"}, {"json", distros}}));
  auto r = init();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "unsupported protocol scheme \"file\"")) << r.err;
  EXPECT_FALSE(fs::exists(icon()));
}

}  // namespace
}  // namespace velto::testing
