/*
 * Builds errors, tests an error kind along a chain of causes, and turns errno values into messages
 * in Go's form.
 */
#include "base/error.hpp"

#include <cerrno>
#include <cstring>

namespace velto::base {

Error::Error(std::string message, ErrorKind kind) : message_(std::move(message)), kind_(kind) {}

// The cause is held through a shared pointer, so copies of this error share one chain; the kind
// stays Generic.
Error::Error(std::string message, Error cause)
    : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

// Walks from this error through each cause until one has the kind or the chain ends.
bool Error::is(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->kind_ == kind) return true;
  }
  return false;
}

Error sysError(std::string_view op, std::string_view path, int errnum) {
  std::string reason = std::strerror(errnum);
  // The reason's first letter is lowered unless the second letter is also a capital, so "No such
  // file" becomes "no such file" but an acronym stays.
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z'))
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  ErrorKind kind = errnum == ENOENT                        ? ErrorKind::NotExist
                   : errnum == EEXIST                      ? ErrorKind::Exist
                   : (errnum == EACCES || errnum == EPERM) ? ErrorKind::Permission
                                                           : ErrorKind::Generic;
  // Without a path the message is "<op>: <reason>", as for getwd.
  std::string message = path.empty() ? sprintf("%s: %s", op, reason) : sprintf("%s %s: %s", op, path, reason);
  return Error(std::move(message), kind);
}

}  // namespace velto::base
