// The certificate-pin store: one object for the whole process, shared by the
// application state and every certificate verifier (desk API and softphone
// relay). `pins` outlives the process as the `_meta` value "tls_pins", and
// `first_use_pins` as "tls_first_use_pins".
//
// Pins made on first use are kept apart from the pins the user confirmed:
// the page names the relay's upstream, so a first connection to any host
// (the desk server's own among them) would pin whatever certificate it met.
// Only the relay trusts them; the desk API, which sends the bearer token,
// trusts confirmed pins only.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dlx {

struct PinStore {
  std::mutex mutex;                         // guards every field below
  std::vector<std::string> tofu_hosts;      // pinned on first sight, without asking
  std::map<std::string, std::string> pins;  // confirmed: host -> lower-case hex SHA-256 of the leaf
  std::map<std::string, std::string> first_use_pins;  // pinned by the relay on first use, same form
  std::map<std::string, std::string> seen;  // host -> fingerprint of the last refused leaf
  bool dirty = false;                       // pins changed since last written
};

using PinStorePtr = std::shared_ptr<PinStore>;

}  // namespace dlx
