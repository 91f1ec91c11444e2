/*
 * Truncates the system clock's time since its epoch to whole seconds.
 */
#include "util/clock.hpp"

#include <chrono>

namespace dlx {

std::int64_t unix_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace dlx
