// The certificate-pin store: one object for the whole process, shared by the
// application state and every certificate verifier (desk API and softphone
// relay). Only `pins` outlives the process, as the `_meta` value "tls_pins".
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
  std::map<std::string, std::string> pins;  // host -> lower-case hex SHA-256 of the leaf
  std::map<std::string, std::string> seen;  // host -> fingerprint of the last refused leaf
  bool dirty = false;                       // pins changed since last written
};

using PinStorePtr = std::shared_ptr<PinStore>;

}  // namespace dlx
