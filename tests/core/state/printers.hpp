// Readable failure messages for the state's records.
#pragma once
#include <ostream>

#include "state/session.hpp"
#include "state/status.hpp"

namespace dlx {

inline void PrintTo(const Session& s, std::ostream* os) { *os << session_to_json(s); }
inline void PrintTo(const Status& s, std::ostream* os) { *os << status_to_json(s); }

}  // namespace dlx
