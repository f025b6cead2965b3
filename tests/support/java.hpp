// Whether the tests that run the embedded Java tools can run here.
#pragma once

namespace velto::testing {

// True when `java -version` runs and succeeds (asked once per process).
bool javaRuns();

}  // namespace velto::testing
