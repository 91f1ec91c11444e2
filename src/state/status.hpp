// The status record the page shows (the "status" event and get_status).
// Its JSON keeps the field order, so it is written by hand.
//
// `seq` numbers the record's versions: it goes up each time the record is
// taken under its lock, so of two copies the one taken later has the higher
// number, whichever of them is emitted first. The page keeps the newest.
#pragma once
#include <cstdint>
#include <string>

namespace dlx {

struct Status {
  std::string state;              // connecting, syncing, online, offline, error, signed_out
  std::string message;            // detail for the state; may be empty
  std::string server;             // server of the current or last session
  std::int64_t last_sync = 0;     // Unix seconds the mirror was last current; 0 = never
  std::int64_t pending = 0;       // outbox rows 'pending' or 'sending'
  std::int64_t attention = 0;     // every other outbox row
  std::uint64_t seq = 0;          // version number, see above

  // The same content; the version number takes no part.
  bool operator==(const Status& other) const {
    return state == other.state && message == other.message && server == other.server &&
           last_sync == other.last_sync && pending == other.pending && attention == other.attention;
  }
};

// Called by `Guarded` each time the record is handed out under its lock.
inline void on_guarded_access(Status& status) { ++status.seq; }

// {"state":…,"message":…,"server":…,"last_sync":…,"pending":…,"attention":…,"seq":…}
std::string status_to_json(const Status& status);

}  // namespace dlx
