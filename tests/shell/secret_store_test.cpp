// The credential store against a real Secret Service (gnome-keyring on a
// private bus, started by desktop-session). "No entry" must only ever mean
// no entry: a locked keyring or a missing service is a read error, and
// start-up then stops rather than mint a key that orphans the store.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "db/store.hpp"
#include "fake_shell.hpp"
#include "lib/startup.hpp"
#include "shell/secret_store.hpp"
#include "state/app_state.hpp"

namespace dlx {
namespace {

namespace fs = std::filesystem;
// Runs the credential store, and start-up on top of it, against the keyring on the session bus.
// The cases share that keyring, so their order matters: the first expects no db-key entry, while
// the start-up cases leave one behind. The locking case comes last of these because nothing
// unlocks the keyring again.
constexpr std::string_view service = "com.dormelux.desktop";

// Returns void because the ASSERT macros leave the function without a value.
void lock_default_collection() {
  GError* error = nullptr;
  SecretService* svc = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(svc, nullptr) << (error ? error->message : "");
  // The lookup can return null without an error when the alias names no collection, hence the
  // fallback text in the check below.
  SecretCollection* coll =
      secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(coll, nullptr) << (error ? error->message : "no default collection");
  GList* objects = g_list_append(nullptr, coll);
  gint locked = secret_service_lock_sync(svc, objects, nullptr, nullptr, &error);
  // Frees the list cell only; the collection in it is still needed and is released further down.
  g_list_free(objects);
  // The call returns how many objects it locked, and one was passed.
  ASSERT_EQ(locked, 1) << (error ? error->message : "");
  EXPECT_TRUE(secret_collection_get_locked(coll));
  g_object_unref(coll);
  g_object_unref(svc);
}

class TempData {
 public:
  TempData() {
    // mkdtemp writes the final name over the X characters, so it needs a string it may change.
    std::string pattern = (fs::temp_directory_path() / "dormelux-secret-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~TempData() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Not created here, so start-up has to make the folder itself.
  fs::path data() const { return root_ / "com.dormelux.desktop"; }

 private:
  fs::path root_;
};

TEST(SecretStore, WritesReadsAndRemovesByServiceAndUser) {
  SecretCredentialStore store;
  auto missing = store.read(service, "db-key");
  // The outer result says whether the keyring could be asked, the inner optional whether it holds
  // an entry.
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_FALSE(*missing);

  ASSERT_TRUE(store.write(service, "db-key", "first"));
  ASSERT_TRUE(store.write(service, "session", R"({"server":"s"})"));
  ASSERT_TRUE(store.write(service, "db-key", "second"));  // replaces, no second item
  EXPECT_EQ(store.read(service, "db-key").value(), "second");
  EXPECT_EQ(store.read(service, "session").value(), R"({"server":"s"})");
  EXPECT_FALSE(store.read("other.service", "db-key").value()) << "entries are per service";

  ASSERT_TRUE(store.remove(service, "db-key"));
  EXPECT_FALSE(store.read(service, "db-key").value());
  EXPECT_TRUE(store.remove(service, "db-key")) << "removing a missing entry succeeds";
  EXPECT_EQ(store.read(service, "session").value(), R"({"server":"s"})");
}

TEST(SecretStore, StartUpKeepsItsKeyAcrossRuns) {
  TempData dir;
  SecretCredentialStore creds;
  std::string first_key;
  {
    FakeShellApp app(dir.data(), creds);
    ASSERT_TRUE(setup(app));
    // The first value() fails on a read error, the second on a missing entry.
    first_key = creds.read(service, "db-key").value().value();
    auto db = app.state->db.lock();
    ASSERT_TRUE(meta_set(db.get(), "queued_change", "1"));
  }
  // By now the scope above has dropped the db lock and the first shell.
  FakeShellApp again(dir.data(), creds);
  ASSERT_TRUE(setup(again));
  EXPECT_EQ(creds.read(service, "db-key").value().value(), first_key);
  auto db = again.state->db.lock();
  EXPECT_EQ(meta_get(db.get(), "queued_change"), "1");
}

TEST(SecretStore, ALockedKeyringIsAReadErrorAndStartUpStops) {
  TempData dir;
  SecretCredentialStore creds;
  {
    FakeShellApp app(dir.data(), creds);
    ASSERT_TRUE(setup(app));
    auto db = app.state->db.lock();
    ASSERT_TRUE(meta_set(db.get(), "queued_change", "1"));
  }
  // Locked only now, so that a key and a database with a queued change already exist and could be
  // lost.
  lock_default_collection();

  auto read = creds.read(service, "db-key");
  ASSERT_FALSE(read) << "a locked keyring answered as if it had no entry";
  EXPECT_EQ(read.error().message, "the keyring is locked");

  FakeShellApp app(dir.data(), creds);
  auto started = setup(app);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "Credential Manager: the keyring is locked");
  EXPECT_TRUE(fs::exists(dir.data() / "dormelux.db"));
  // The shell gets its state only through manage, so null means that setup stopped before handing
  // one over.
  EXPECT_EQ(app.state, nullptr);
}

// Run by its own CTest entry on a bus with no Secret Service at all.
TEST(NoSecretService, ReadingIsAnErrorAndStartUpStops) {
  SecretCredentialStore creds;
  auto read = creds.read(service, "db-key");
  ASSERT_FALSE(read);
  EXPECT_FALSE(read.error().message.empty());

  TempData dir;
  FakeShellApp app(dir.data(), creds);
  auto started = setup(app);
  ASSERT_FALSE(started);
  // Start-up passes the store's own message on behind a fixed prefix.
  EXPECT_EQ(started.error().message, "Credential Manager: " + read.error().message);
}

}  // namespace
}  // namespace dlx
