#include <csignal>
#include <new>

#include "cmd/root.hpp"

int main(int argc, char** argv) {
  // A write past the file-size limit (ulimit -f) fails with EFBIG like any failed write, so that it is reported
  // and its temporary file removed, instead of ending the process where it stands.
  std::signal(SIGXFSZ, SIG_IGN);
  // Every answer and input is bounded where it is read; should memory still run out, the user gets the program's
  // one form of failure instead of an abort by signal.
  try {
    return velto::cmd::Execute(argc, argv);
  } catch (const std::bad_alloc&) {
    velto::cmd::PrintError("out of memory");
    return velto::cmd::kExitFailure;
  }
}
