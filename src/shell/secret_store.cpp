#include "shell/secret_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace dlx {

namespace {

const SecretSchema* schema() {
  // Matched on the attributes only, so entries survive a rename of the schema.
  static const SecretSchema s = {"com.dormelux.desktop.Credential",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SecretSchemaAttributeType(0)}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::string take_error(GError* error, const char* otherwise) {
  std::string text = error && error->message ? error->message : otherwise;
  if (error) g_error_free(error);
  return text;
}

struct Unref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};

// The service must answer and its default collection be open (after asking
// the user to unlock it); a missing default collection only means nothing
// was ever stored.
Result<void> check_readable() {
  GError* error = nullptr;
  std::unique_ptr<SecretService, Unref> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
  if (!service) return fail(take_error(error, "the Secret Service is not available"));
  std::unique_ptr<SecretCollection, Unref> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
  if (error) return fail(take_error(error, "the keyring cannot be read"));
  if (collection && secret_collection_get_locked(collection.get())) {
    // Asked to unlock it, the keyring shows the desktop's own prompt; only
    // a collection still locked after that is an error.
    GList* objects = g_list_append(nullptr, collection.get());
    const gint unlocked = secret_service_unlock_sync(service.get(), objects, nullptr, nullptr, &error);
    g_list_free(objects);
    if (error) g_error_free(error);
    if (unlocked < 1) return fail("the keyring is locked");
  }
  return {};
}

}  // namespace

Result<std::optional<std::string>> SecretCredentialStore::read(std::string_view service, std::string_view user) {
  if (auto ok = check_readable(); !ok) return std::unexpected(ok.error());
  const std::string s(service), u(user);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.c_str(), "user", u.c_str(),
                                              nullptr);
  if (error) {
    if (secret) secret_password_free(secret);
    return fail(take_error(error, "the keyring cannot be read"));
  }
  if (!secret) return std::optional<std::string>();
  std::string text(secret);
  secret_password_free(secret);
  return std::optional<std::string>(std::move(text));
}

Result<void> SecretCredentialStore::write(std::string_view service, std::string_view user, std::string_view secret) {
  const std::string s(service), u(user), value(secret);
  const std::string label = u + "." + s;
  GError* error = nullptr;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                           &error, "service", s.c_str(), "user", u.c_str(), nullptr);
  if (!ok || error) return fail(take_error(error, "the secret could not be stored"));
  return {};
}

Result<void> SecretCredentialStore::remove(std::string_view service, std::string_view user) {
  const std::string s(service), u(user);
  GError* error = nullptr;
  // FALSE without an error means there was nothing to remove.
  secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "user", u.c_str(), nullptr);
  if (error) return fail(take_error(error, "the secret could not be removed"));
  return {};
}

}  // namespace dlx
