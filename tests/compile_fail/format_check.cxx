// Calls whose format does not fit the arguments. tests/CMakeLists.txt compiles this file once per case, and the
// case passes only when the compiler refuses it for the reason its name gives; FORMAT_OK must compile.
#include <string>

#include "base/error.hpp"

using velto::base::Error;
using velto::base::errorf;
using velto::base::sprintf;

void cases(const std::string& name, int count, const Error& cause) {
#if defined(FORMAT_OK)
  sprintf("%s has %d files: %v, %q %x %t %.2f %*d", name, count, cause, name, count, true, 0.5, 3, count);
  errorf("failed to read %s: %w", name, cause);
#elif defined(MORE_VERBS)
  sprintf("%s has %d files", name);
#elif defined(FEWER_VERBS)
  sprintf("%s has files", name, count);
#elif defined(D_GETS_STRING)
  sprintf("%d files", name);
#elif defined(W_GETS_STRING)
  errorf("failed: %w", name);
#elif defined(S_GETS_INTEGER)
  sprintf("%s files", count);
#elif defined(T_GETS_INTEGER)
  sprintf("%t", count);
#elif defined(STAR_GETS_STRING)
  sprintf("%*d", name, count);
#elif defined(UNKNOWN_VERB)
  sprintf("%y", count);
#elif defined(RUNTIME_FORMAT)
  const char* format = count > 0 ? "%d" : "%s";
  sprintf(format, count);
#endif
  (void)name;
  (void)count;
  (void)cause;
}
