// Failures are values: every fallible operation returns Result<T>, whose
// error is a plain text meant for the caller to map or show. Modules with
// richer errors (the desk API, the store) define their own error types and
// still use std::expected.
#pragma once
#include <expected>
#include <string>
#include <utility>

namespace dlx {

struct Error {
  std::string message;
};

template <typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

// Ends the process: for internal failures that cannot happen in normal use.
[[noreturn]] void fatal(const std::string& message);

}  // namespace dlx
