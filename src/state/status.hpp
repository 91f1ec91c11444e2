// The status record the page shows (the "status" event and get_status).
// Its JSON keeps the field order, so it is written by hand.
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

  bool operator==(const Status&) const = default;
};

// {"state":…,"message":…,"server":…,"last_sync":…,"pending":…,"attention":…}
std::string status_to_json(const Status& status);

}  // namespace dlx
