// The command tree and the process entry.
#pragma once

namespace velto::cmd {

// Builds the command tree, runs the command named by the arguments and returns the exit status.
int Execute(int argc, char** argv);

}  // namespace velto::cmd
