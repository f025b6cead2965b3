// Error values and results: every operation that can fail returns Result<T>.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/format.hpp"

namespace velto::base {

// What a caller may test an error for; most errors are Generic.
enum class ErrorKind {
  Generic,
  NotExist,    // a file or directory that is not there
  Exist,       // a file or directory that is there already
  Permission,  // access refused by the operating system
  TooLarge,    // an answer or input larger than its limit
};

// An error: its full message, a kind, and optionally the error it wraps.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Generic);
  // An error whose message is `message` and which keeps `cause` inspectable.
  Error(std::string message, Error cause);

  // The whole text, as printed after "Error: ".
  const std::string& message() const { return message_; }
  // The kind given when the error was made (not the kinds of its causes).
  ErrorKind kind() const { return kind_; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return cause_.get(); }
  // True when this error or any error it wraps has the kind.
  bool is(ErrorKind kind) const;

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::Generic;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
// The result of an operation that gives nothing back but may fail.
using Status = Result<void>;

// The failure value to return from a function returning Result<T>.
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }

// Ends the enclosing function with the error of `expr` (a Result or Status) when it failed:
//   VELTO_TRY(utils::WriteFile(path, text));
#define VELTO_TRY(expr)                                                 \
  do {                                                                  \
    if (auto velto_try_result_ = (expr); !velto_try_result_)            \
      return ::velto::base::fail(std::move(velto_try_result_).error()); \
  } while (false)

// Declares `decl` with the value of `expr` (a Result), or ends the enclosing function with its error:
//   VELTO_TRY_ASSIGN(auto json, utils::LoadJSON(path));
// It stands for several statements, so it is written only as a statement of its own inside braces.
#define VELTO_TRY_ASSIGN(decl, expr) VELTO_TRY_ASSIGN_(decl, expr, VELTO_TRY_CONCAT_(velto_try_value_, __COUNTER__))
#define VELTO_TRY_ASSIGN_(decl, expr, result)                         \
  auto result = (expr);                                               \
  if (!result) return ::velto::base::fail(std::move(result).error()); \
  decl = std::move(*result)
#define VELTO_TRY_CONCAT_(a, b) VELTO_TRY_CONCAT2_(a, b)
#define VELTO_TRY_CONCAT2_(a, b) a##b

// Go's fmt.Errorf: the message is formatted as by sprintf (base/format.hpp); the error that a %w verb prints
// becomes the cause, so its kind stays inspectable through is().
Error errorfArgs(std::string_view format, std::span<const FormatArg> args);

template <class... A>
Error errorf(FormatString<A...> format, const A&... args) {
  const std::array<FormatArg, sizeof...(A)> list = {FormatArg(args)...};
  return errorfArgs(format.text(), list);
}

// An operating-system error in Go's form "<op> <path>: <reason>", e.g.
// "open /x/velto.yaml: no such file or directory"; the kind follows errno.
Error sysError(std::string_view op, std::string_view path, int errnum);

}  // namespace velto::base
