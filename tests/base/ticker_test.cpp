/*
 * Runs one ProgressTicker on a pseudo-terminal and one on a pipe for long enough to tick, then
 * reads what reached the other end of each: the terminal gets the message with its elapsed
 * seconds, the pipe gets nothing.
 */
#include "base/ticker.hpp"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace velto::base {
namespace {

using namespace std::chrono_literals;

// Everything written to the other end of a descriptor pair so far.
std::string drain(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string out;
  char buf[256];
  // Non-blocking, a read with nothing left fails at once instead of waiting, which ends the loop.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(ProgressTicker, TicksOnATerminalOnly) {
  int master = -1, terminal = -1;
  ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  {
    ProgressTicker onTerminal("decoding app.apk", 10ms, terminal);
    ProgressTicker onPipe("decoding app.apk", 10ms, pipeEnds[1]);
    std::this_thread::sleep_for(300ms);
  }
  std::string shown = drain(master);
  EXPECT_TRUE(shown.starts_with("decoding app.apk... 0s\r\n")) << shown;
  EXPECT_EQ(drain(pipeEnds[0]), "");
  for (int fd : {master, terminal, pipeEnds[0], pipeEnds[1]}) ::close(fd);
}

}  // namespace
}  // namespace velto::base
