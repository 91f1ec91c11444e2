/*
 * Writes the message to standard error, flushes it, then aborts.
 */
#include "util/result.hpp"

#include <cstdio>
#include <cstdlib>

namespace dlx {

void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace dlx
