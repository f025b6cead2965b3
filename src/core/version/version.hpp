// Build identity of the program.
#pragma once

namespace velto::version {

// The tool's version string, shown by `velto version`, sent in the User-Agent and written into distro.json.
inline constexpr const char* Version = "2.29.0";

// The commit the program was built from (40 hex digits, or "unknown" outside a git tree).
extern const char* const GitCommit;
// UTC time of the build, e.g. "2026-10-30T11:34:01Z".
extern const char* const BuildDate;
// Name and version of the compiler that built the program, e.g. "gcc" and "12.2.0".
extern const char* const Compiler;
extern const char* const CompilerVersion;
// Operating system and architecture the program was built for, lower case ("linux", "amd64").
extern const char* const OS;
extern const char* const Arch;

}  // namespace velto::version
