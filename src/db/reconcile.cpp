#include "db/reconcile.hpp"

namespace dlx {

DbResult<void> reconcile_touches(Store&, std::string_view) {
  return std::unexpected(DbError{SQLITE_ERROR, "not available yet"});
}

}  // namespace dlx
