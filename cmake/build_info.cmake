# Writes the build identity source; rewrites it only when its text changes.
execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse HEAD
  OUTPUT_VARIABLE GIT_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE GIT_RC)
if(NOT GIT_RC EQUAL 0 OR GIT_COMMIT STREQUAL "")
  set(GIT_COMMIT "unknown")
endif()
# Honours SOURCE_DATE_EPOCH for reproducible builds.
string(TIMESTAMP BUILD_DATE "%Y-%m-%dT%H:%M:%SZ" UTC)
string(TOLOWER "${SYSTEM_NAME}" OS)
string(TOLOWER "${SYSTEM_PROCESSOR}" ARCH)
if(ARCH STREQUAL "x86_64")
  set(ARCH "amd64")
elseif(ARCH STREQUAL "aarch64")
  set(ARCH "arm64")
endif()
string(TOLOWER "${COMPILER_ID}" COMPILER)
if(COMPILER STREQUAL "gnu")
  set(COMPILER "gcc")
endif()
set(TEXT "// Generated at build time.
#include \"core/version/version.hpp\"
namespace velto::version {
const char* const GitCommit = \"${GIT_COMMIT}\";
const char* const BuildDate = \"${BUILD_DATE}\";
const char* const Compiler = \"${COMPILER}\";
const char* const CompilerVersion = \"${COMPILER_VERSION}\";
const char* const OS = \"${OS}\";
const char* const Arch = \"${ARCH}\";
}  // namespace velto::version
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} OLD)
else()
  set(OLD "")
endif()
if(NOT OLD STREQUAL TEXT)
  file(WRITE ${OUTPUT} "${TEXT}")
endif()
