#include "cmd/root.hpp"

namespace velto::cmd {

int Execute(int, char**) { return 0; }

}  // namespace velto::cmd
