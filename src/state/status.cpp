// Status JSON in field order (nlohmann::json would sort the keys).
#include "state/status.hpp"

#include "state/session.hpp"

namespace dlx {

// The three texts go through json_string, which adds the quotes and escapes; the integers are
// appended bare. An empty message still gives its key, with "" as the value.
std::string status_to_json(const Status& status) {
  std::string out = "{\"state\":";
  out += json_string(status.state);
  out += ",\"message\":";
  out += json_string(status.message);
  out += ",\"server\":";
  out += json_string(status.server);
  out += ",\"last_sync\":";
  out += std::to_string(status.last_sync);
  out += ",\"pending\":";
  out += std::to_string(status.pending);
  out += ",\"attention\":";
  out += std::to_string(status.attention);
  // Written as it stands: only access through Guarded raises the number, so turning a copy into
  // text leaves its version unchanged.
  out += ",\"seq\":";
  out += std::to_string(status.seq);
  out += '}';
  return out;
}

}  // namespace dlx
