// Wall-clock time as the program stores it: whole Unix seconds.
#pragma once
#include <cstdint>

namespace dlx {

std::int64_t unix_now();

}  // namespace dlx
