// The credential store on the desktop's Secret Service (libsecret). An entry
// is one secret with the attributes service and user; the secret text never
// leaves it and nothing falls back to a plain file.
//
// libsecret answers a locked collection like a missing item, and "no entry"
// is what makes start-up mint a new database key, so a read first checks
// that the service answers and that the default collection is unlocked:
// anything else is a read error, never "no entry".
#pragma once
#include "state/ports.hpp"

namespace dlx {

class SecretCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(std::string_view service, std::string_view user) override;
  Result<void> write(std::string_view service, std::string_view user, std::string_view secret) override;
  Result<void> remove(std::string_view service, std::string_view user) override;
};

}  // namespace dlx
