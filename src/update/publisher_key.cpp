// The publisher key comes from the build (the CMake cache variable
// DORMELUX_UPDATE_PUBLIC_KEY), so a publisher can ship its own key without
// touching the code, and tests build with a key they made.
#include "update/update.hpp"

#ifndef DORMELUX_UPDATE_PUBLIC_KEY
#error "DORMELUX_UPDATE_PUBLIC_KEY must be set by the build"
#endif

namespace dlx {

std::string_view publisher_key() { return DORMELUX_UPDATE_PUBLIC_KEY; }

}  // namespace dlx
