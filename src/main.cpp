#include <csignal>

#include "cmd/root.hpp"

int main(int argc, char** argv) {
  // A write past the file-size limit (ulimit -f) fails with EFBIG like any failed write, so that it is reported
  // and its temporary file removed, instead of ending the process where it stands.
  std::signal(SIGXFSZ, SIG_IGN);
  return velto::cmd::Execute(argc, argv);
}
