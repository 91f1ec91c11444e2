// Commands whose bodies have not been written yet answer "not available
// yet". A command group's own file replaces its entries here.
#include "commands/bodies.hpp"

namespace dlx {}  // namespace dlx
