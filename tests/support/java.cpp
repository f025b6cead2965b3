/*
 * Runs `java -version` with its output discarded and reports whether it started and succeeded; the
 * function-local static keeps the first answer for the whole process.
 */
#include "support/java.hpp"

#include "base/process.hpp"

namespace velto::testing {

bool javaRuns() {
  static const bool runs = [] {
    base::ProcessSpec launch;
    launch.argv = {"java", "-version"};
    launch.out = launch.err = base::StreamMode::Discard;
    auto r = base::runProcess(launch);
    return r && r->ok();
  }();
  return runs;
}

}  // namespace velto::testing
