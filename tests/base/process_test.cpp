/*
 * Runs real child processes through runProcess and checks the result. The cases cover captured
 * stdout and stderr, the exit code or killing signal, environment variables set or removed, the
 * working directory, and program lookup on PATH. describeExit turns a result into text such as
 * 'exit status 3' or 'signal: Killed'.
 */
#include "base/process.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace velto::base {
namespace {

TEST(RunProcess, CapturesStreamsStatusEnvironmentAndDirectory) {
  testing::ScratchDir dir;
  ProcessSpec launch;
  // cat copies the input to stdout after pwd, so out ends with the 200000 input bytes; exit 3 is a
  // plain nonzero exit, not a signal.
  launch.argv = {"sh", "-c", "echo out:$VELTO_T; pwd; echo err >&2; cat; exit 3"};
  launch.env["VELTO_T"] = "x y";
  launch.workDir = dir.path();
  launch.input = std::string(200000, 'i');  // larger than a pipe buffer, with output flowing at the same time
  launch.out = StreamMode::Capture;
  launch.err = StreamMode::Capture;
  auto r = runProcess(launch);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->exitCode, 3);
  EXPECT_EQ(r->out, "out:x y\n" + dir.path() + "\n" + std::string(200000, 'i'));
  EXPECT_EQ(r->err, "err\n");
  EXPECT_EQ(describeExit(*r), "exit status 3");
}

TEST(RunProcess, RemovedVariableAndSignal) {
  ProcessSpec launch;
  launch.argv = {"sh", "-c", "echo \"[${HOME-unset}]\"; kill -KILL $$"};
  // nullopt removes the variable from the child's environment rather than setting it empty, so
  // ${HOME-unset} expands to its fallback.
  launch.env["HOME"] = std::nullopt;
  launch.out = StreamMode::Capture;
  auto r = runProcess(launch);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "[unset]\n");
  EXPECT_FALSE(r->ok());
  EXPECT_EQ(r->termSignal, 9);
  EXPECT_EQ(describeExit(*r), "signal: Killed");
}

TEST(RunProcess, MissingProgramIsAnError) {
  ProcessSpec launch;
  launch.argv = {"velto-no-such-program"};
  auto r = runProcess(launch);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "exec: \"velto-no-such-program\": executable file not found in $PATH");
  EXPECT_TRUE(r.error().is(ErrorKind::NotExist));
}

TEST(RunProcess, PathOverrideFindsTheChildsProgram) {
  testing::ScratchDir dir;
  dir.write("bin/velto-fake-tool", "#!/bin/sh\necho fake \"$@\"\n");
  ASSERT_EQ(::chmod((dir / "bin/velto-fake-tool").c_str(), 0755), 0);
  ProcessSpec launch;
  launch.argv = {"velto-fake-tool", "a b"};
  // argv[0] is looked up on the PATH given to the child, not on the test's own PATH.
  launch.env["PATH"] = dir / "bin" + ":/usr/bin:/bin";
  launch.out = StreamMode::Capture;
  auto r = runProcess(launch);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->out, "fake a b\n");
}

}  // namespace
}  // namespace velto::base
