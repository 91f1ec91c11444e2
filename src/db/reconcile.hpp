// Reconciliation of touched rows: once the server has settled an
// operation, each row it touched that no pending operation still touches goes
// back to the server's version kept in `_shadow`, and its shadow row goes.
#pragma once
#include <string_view>

#include "db/store.hpp"

namespace dlx {

// Hands the rows of a settled operation's `touches` text back to server truth
// (inside the caller's transaction); the first store error ends it.
DbResult<void> reconcile_touches(Store& store, std::string_view touches);

}  // namespace dlx
