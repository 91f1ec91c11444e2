// Start-up against the real encrypted store and a recording shell: the
// database key, store recovery, the initial state, and the window, tray and
// menu handlers. The point of most cases: a passing fault must never cost
// the user's queued changes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "db/store.hpp"
#include "fake_shell.hpp"
#include "lib/startup.hpp"
#include "pin/pin.hpp"
#include "state/app_state.hpp"
#include "util/codec.hpp"

namespace dlx {
namespace {

namespace fs = std::filesystem;

// Checks start-up from its small parsers up to setup() as a whole, with a real encrypted store in
// a temporary folder and credentials held in memory. The key and recovery cases call database_key
// and open_or_recreate_store directly, while the Setup fixture goes through setup() and inspects
// the state it leaves in the shell. A restart is acted out by calling start() again over the same
// folder and credentials. The handler cases compare the shell's list of calls, order included.
const std::string key_a(64, 'a');
// As well formed as key_a, so a store made with key_a turns it down for being the wrong key and
// not for its shape.
const std::string key_b(64, 'b');

// Removes the folder with all its content when the test ends, also when an ASSERT leaves the test
// early.
class TempDir {
 public:
  TempDir() {
    // mkdtemp fills in the X characters in place, hence the local string that can be changed.
    std::string pattern = (fs::temp_directory_path() / "dormelux-startup-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The stream is a temporary, so the file is flushed and closed when the statement ends, before the
// code under test opens it.
void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
// A missing file reads as an empty string, so a caller cannot tell it from an empty one.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A loopback address where nothing listens (a port the system handed out and
// took back), so a started sync engine fails fast and stays on this machine.
std::string closed_loopback_server() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind lets the system choose a free one; getsockname then reads
  // back which it was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The port is in network byte order and has to be turned round before it is printed.
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

// Puts a value into a store at `path` opened with `key`, as a queued change would be.
void seed_store(const fs::path& path, const std::string& key, std::string_view k, std::string_view v) {
  auto store = open_store(path, key);
  // An ASSERT in a helper ends the helper only; the test that called it records the failure and
  // goes on.
  ASSERT_TRUE(store) << store.error().message;
  ASSERT_TRUE(meta_set(*store, k, v));
}

// Takes the db lock for the one read and drops it on return.
std::optional<std::string> state_meta(const AppStatePtr& st, std::string_view k) {
  auto db = st->db.lock();
  return meta_get(db.get(), k);
}

// ---- the database key -----------------------------------------------------

struct KeyCase {
  const char* name;
  // nullopt means that there is no entry at all, a different case from an entry holding an empty
  // string.
  std::optional<std::string> stored;
  // Whether database_key must make a new key instead of returning the stored one.
  bool replaced;
};

// googletest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class DatabaseKey : public testing::TestWithParam<KeyCase> {};

TEST_P(DatabaseKey, IsKeptOnlyWhenUsable) {
  MemoryCredentialStore creds;
  // put does not count as a write, so writes() further down counts only what database_key itself
  // stored.
  if (GetParam().stored) creds.put("com.dormelux.desktop", "db-key", *GetParam().stored);
  auto key = database_key(creds);
  ASSERT_TRUE(key) << key.error().message;
  if (GetParam().replaced) {
    EXPECT_NE(*key, GetParam().stored.value_or(""));
    EXPECT_TRUE(is_lower_hex(*key, 64)) << *key;
    // The key that is returned must also be the one stored, or the next start could not open the
    // database made with it.
    EXPECT_EQ(creds.get("com.dormelux.desktop", "db-key"), *key);
  } else {
    // The key comes back exactly as stored: the upper-case one is accepted and not turned into
    // lower case.
    EXPECT_EQ(*key, *GetParam().stored);
    EXPECT_EQ(creds.writes(), 0u);
  }
}

// not_hex and blank_padded are both 64 characters long (63 + 1 and 1 + 63), so they are caught by
// their content and not by their length. one_short and one_long cover the length on either side.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseKey,
    testing::Values(KeyCase{"no_entry", std::nullopt, true}, KeyCase{"valid", std::string(64, 'c'), false},
                    KeyCase{"upper_case_hex", std::string(64, 'C'), false},
                    KeyCase{"one_short", std::string(63, 'c'), true}, KeyCase{"one_long", std::string(65, 'c'), true},
                    KeyCase{"not_hex", std::string(63, 'c') + "g", true}, KeyCase{"empty", std::string(), true},
                    KeyCase{"blank_padded", " " + std::string(63, 'c'), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DatabaseKeyFailure, AReadErrorEndsStartUpAndWritesNothing) {
  MemoryCredentialStore creds;
  // The stored key is a good one; only reading it fails. Taking that for "no entry" would replace
  // the key and orphan the database.
  creds.put("com.dormelux.desktop", "db-key", key_a);
  creds.fail_reads("the keyring is locked");
  auto key = database_key(creds);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message, "Credential Manager: the keyring is locked");
  EXPECT_EQ(creds.writes(), 0u);
  EXPECT_EQ(creds.get("com.dormelux.desktop", "db-key"), key_a);
}

// Going on with a key that was not stored would encrypt a database which no later start could
// open.
TEST(DatabaseKeyFailure, ANewKeyThatCannotBeStoredEndsStartUp) {
  MemoryCredentialStore creds;
  creds.fail_writes("no space");
  auto key = database_key(creds);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message, "Credential Manager: no space");
}

// ---- store recovery -------------------------------------------------------

TEST(StoreRecovery, AFileThatIsNotADatabaseIsReplacedWithItsWalFiles) {
  TempDir dir;
  const auto db = dir.path() / "dormelux.db";
  write_file(db, std::string(8192, 'x'));
  // Files left from the old database must not be applied to the new one, so each carries a marker
  // to look for afterwards.
  write_file(dir.path() / "dormelux.db-wal", "stale-wal-marker");
  write_file(dir.path() / "dormelux.db-shm", "stale-shm-marker");
  auto store = open_or_recreate_store(db, key_a);
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_EQ(meta_get(*store, "anything"), std::nullopt);
  // The new store may have files of the same names, so the check is for the old content and not
  // for the names. A file that is gone reads as empty and passes too.
  for (const char* f : {"dormelux.db-wal", "dormelux.db-shm"})
    EXPECT_EQ(read_file(dir.path() / f).find("marker"), std::string::npos) << f;
}

// A wrong key is handled like a damaged file: the content cannot be read with key_b, so an empty
// store takes its place.
TEST(StoreRecovery, AStoreMadeWithAnotherKeyIsReplaced) {
  TempDir dir;
  const auto db = dir.path() / "dormelux.db";
  seed_store(db, key_a, "queued", "1");
  auto store = open_or_recreate_store(db, key_b);
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_EQ(meta_get(*store, "queued"), std::nullopt);
}

TEST(StoreRecovery, TheRightKeyKeepsTheData) {
  TempDir dir;
  const auto db = dir.path() / "dormelux.db";
  seed_store(db, key_a, "queued", "1");
  // Same steps as the case before except for the key, which shows that the loss there comes from
  // the key and not from reopening.
  auto store = open_or_recreate_store(db, key_a);
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_EQ(meta_get(*store, "queued"), "1");
}

TEST(StoreRecovery, AnyOtherOpenFailureEndsStartUpAndDeletesNothing) {
  TempDir dir;
  // A folder where the file should be: the store cannot be opened, but it is
  // no proof that the data is lost.
  const auto db = dir.path() / "dormelux.db";
  fs::create_directory(db);
  write_file(db / "keep", "x");
  // The neighbouring file has to survive as well: clean-up may start only once the database is
  // known to be unreadable as such.
  write_file(dir.path() / "dormelux.db-wal", "wal-marker");
  auto store = open_or_recreate_store(db, key_a);
  ASSERT_FALSE(store);
  EXPECT_FALSE(store.error().message.empty());
  EXPECT_TRUE(fs::exists(db / "keep"));
  EXPECT_EQ(read_file(dir.path() / "dormelux.db-wal"), "wal-marker");
}

// ---- setup as a whole -----------------------------------------------------

// The sync task that start-up leaves running is never joined and keeps using
// the shell's event sink and the credential store, as in the program, where
// both live as long as the process. So a test's shells and credential store
// are retired, never destroyed, when the test lets go of them.
struct RetireShell {
  void operator()(FakeShellApp* app) const {
    // The vector is allocated once and never freed, so no destructor runs over the retired shells
    // at exit.
    static auto* retired = new std::vector<FakeShellApp*>;
    retired->push_back(app);
  }
};

// Holds what lasts across restarts, the folder and the credentials, while each start() gets a new
// shell.
class Setup : public testing::Test {
 protected:
  TempDir dir;
  // Neither level below the temporary folder exists yet, so setup has to create the parents too.
  // dir must be declared first, since this initialiser uses it.
  fs::path data = dir.path() / "data" / "com.dormelux.desktop";
  MemoryCredentialStore& creds = *new MemoryCredentialStore;

  // arrange runs after the shell is built and before setup, the only moment to change what setup
  // will find. On failure the error is passed on and the shell stays in place, so a test can still
  // look at its calls.
  Result<AppStatePtr> start(std::function<void(FakeShellApp&)> arrange = {}) {
    shell.reset(new FakeShellApp(data, creds));
    if (arrange) arrange(*shell);
    auto ok = setup(*shell);
    if (!ok) return std::unexpected(ok.error());
    return shell->state;
  }
  std::unique_ptr<FakeShellApp, RetireShell> shell;
};

TEST_F(Setup, FirstStartMakesFoldersKeyStoreAndTray) {
  auto st = start();
  ASSERT_TRUE(st) << st.error().message;
  for (const auto& d : {data, data / "media"}) {
    struct stat info {};
    ASSERT_EQ(::stat(d.c_str(), &info), 0) << d;
    // The mask drops the file type bits and leaves the permissions: full access for the owner,
    // none for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << d;
  }
  EXPECT_TRUE(fs::exists(data / "dormelux.db"));
  auto key = creds.get("com.dormelux.desktop", "db-key");
  ASSERT_TRUE(key);
  EXPECT_TRUE(is_lower_hex(*key, 64));

  auto status = (*st)->status.lock().get();
  EXPECT_EQ(status.state, "signed_out");
  EXPECT_EQ(status.server, "");
  EXPECT_EQ(status.last_sync, 0);
  EXPECT_FALSE((*st)->session.lock().get().has_value());
  EXPECT_FALSE((*st)->pin_locked.lock().get());
  EXPECT_EQ((*st)->media_dir, data / "media");

  // The full list in order: the permission handler is installed before the tray is made, and setup
  // itself asks for no window to be shown.
  EXPECT_EQ(shell->calls, (std::vector<std::string>{"permissions:main", "tray"}));
  ASSERT_TRUE(shell->tray_spec);
  EXPECT_EQ(shell->tray_spec->id, "main");
  EXPECT_EQ(shell->tray_spec->tooltip, "Dormelux");
  // A left click is for on_tray_icon_event, which shows the window.
  EXPECT_FALSE(shell->tray_spec->menu_on_left_click);
  ASSERT_EQ(shell->tray_spec->items.size(), 2u);
  EXPECT_EQ(shell->tray_spec->items[0].id, "open");
  EXPECT_EQ(shell->tray_spec->items[0].text, "Open Dormelux");
  EXPECT_EQ(shell->tray_spec->items[1].id, "quit");
  EXPECT_EQ(shell->tray_spec->items[1].text, "Quit");
  // Four bytes for each pixel of a 16 by 16 icon, 1024 in all.
  EXPECT_EQ(shell->tray_spec->icon.rgba.size(), 16u * 16u * 4u);
}

// The folder may come from an older version, and SQLite makes its files 0644.
TEST_F(Setup, EveryStartMakesTheFolderAndTheStoreFilesOwnerOnly) {
  ASSERT_TRUE(start());
  // This retires the shell without destroying it, so the first state and its database stay alive
  // through the second start.
  shell.reset();
  // Both modes are widened by hand, so the second start has something to narrow again.
  ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((data / "dormelux.db").c_str(), 0644), 0);
  auto st = start();
  ASSERT_TRUE(st) << st.error().message;
  auto mode = [](const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
    return info.st_mode & 0777;
  };
  EXPECT_EQ(mode(data), 0700u);
  // stat must succeed for each name, so the -wal and -shm files have to exist at this point, not
  // just have the right mode if present.
  for (const char* name : {"dormelux.db", "dormelux.db-wal", "dormelux.db-shm"}) EXPECT_EQ(mode(data / name), 0600u) << name;
}

TEST_F(Setup, QueuedChangesSurviveACredentialStoreThatCannotBeRead) {
  {
    auto st = start();
    ASSERT_TRUE(st) << st.error().message;
    auto db = (*st)->db.lock();
    ASSERT_TRUE(meta_set(db.get(), "queued_change", "keep me"));
  }
  shell.reset();
  // Remembered to show after the refused start that the key is still the same one.
  const auto key = creds.get("com.dormelux.desktop", "db-key");

  creds.fail_reads("the keyring is locked");
  auto refused = start();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Credential Manager: the keyring is locked");
  EXPECT_EQ(creds.get("com.dormelux.desktop", "db-key"), key) << "no new key was made";
  shell.reset();

  // Clears the fault, as when the user unlocks the keyring and starts the program again.
  creds.fail_reads(std::nullopt);
  auto st = start();
  ASSERT_TRUE(st) << st.error().message;
  EXPECT_EQ(state_meta(*st, "queued_change"), "keep me");
}

TEST_F(Setup, AStoreThatCannotBeOpenedForAnotherReasonEndsStartUp) {
  fs::create_directories(data / "dormelux.db");
  auto st = start();
  ASSERT_FALSE(st);
  // Start-up must not clear the obstacle away to make room for a new store.
  EXPECT_TRUE(fs::is_directory(data / "dormelux.db"));
}

TEST_F(Setup, AReplacedKeyStartsWithAnEmptyStore) {
  fs::create_directories(data);
  seed_store(data / "dormelux.db", key_a, "queued_change", "1");
  // One character short, so the key is unusable and gets replaced. The new key cannot open the
  // store seeded with key_a, which is then recreated empty.
  creds.put("com.dormelux.desktop", "db-key", std::string(63, 'a'));
  auto st = start();
  ASSERT_TRUE(st) << st.error().message;
  EXPECT_EQ(state_meta(*st, "queued_change"), std::nullopt);
  EXPECT_NE(creds.get("com.dormelux.desktop", "db-key"), std::string(63, 'a'));
}

TEST_F(Setup, ReadsTheMetaValuesBeforeSharingTheStore) {
  fs::create_directories(data);
  // The key goes in first, so that setup opens the store prepared below instead of making a key
  // that does not fit it.
  creds.put("com.dormelux.desktop", "db-key", key_a);
  {
    auto store = open_store(data / "dormelux.db", key_a);
    ASSERT_TRUE(store);
    // The leading plus is accepted, so this is read as 17.
    ASSERT_TRUE(meta_set(*store, "last_sync", "+17"));
    ASSERT_TRUE(meta_set(*store, "pin_hash", ""));
    // desk.example appears twice and the later value wins, so the result holds cd34 and not ab12.
    ASSERT_TRUE(meta_set(*store, "tls_pins", R"({"desk.example":"ab12","desk.example":"cd34","other":"ef"})"));
    ASSERT_TRUE(meta_set(*store, "tls_first_use_pins", R"({"sip.example":"99"})"));
  }
  auto st = start();
  ASSERT_TRUE(st) << st.error().message;
  EXPECT_EQ((*st)->status.lock().get().last_sync, 17);
  EXPECT_TRUE((*st)->pin_locked.lock().get()) << "an empty pin_hash still locks";
  auto pins = (*st)->pins->pins;
  EXPECT_EQ(pins, (std::map<std::string, std::string>{{"desk.example", "cd34"}, {"other", "ef"}}));
  EXPECT_EQ((*st)->pins->first_use_pins, (std::map<std::string, std::string>{{"sip.example", "99"}}));
}

// A NULL pin_hash is no PIN, for start-up as for the PIN commands: a lock
// that no PIN can lift would only end in "too_many".
TEST_F(Setup, ANullPinHashIsNoPin) {
  fs::create_directories(data);
  creds.put("com.dormelux.desktop", "db-key", key_a);
  {
    auto store = open_store(data / "dormelux.db", key_a);
    ASSERT_TRUE(store);
    // Written in SQL to get a real NULL, since an empty string in the same place does lock, as the
    // case above shows.
    ASSERT_TRUE(store->exec("INSERT OR REPLACE INTO _meta(k, v) VALUES('pin_hash', NULL)"));
  }
  auto st = start();
  ASSERT_TRUE(st) << st.error().message;
  EXPECT_FALSE((*st)->pin_locked.lock().get());
  EXPECT_FALSE(pin_status(*st).set);
  // With no PIN set, pin_lock reports false and pin_unlock lets "0000" through.
  EXPECT_FALSE(pin_lock(*st));
  EXPECT_TRUE(pin_unlock(*st, "0000"));
}

struct SessionCase {
  const char* name;
  // The text SERVER stands for an address that is known only when the test runs.
  std::string stored;
  bool signed_in;
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class SetupSession : public Setup, public testing::WithParamInterface<SessionCase> {};

TEST_P(SetupSession, StartsConnectingOnlyWithAValidSession) {
  std::string stored = GetParam().stored;
  const std::string server = closed_loopback_server();
  // Each pass replaces the six letters and searches again from the start. The loop ends because
  // the address put in does not contain SERVER itself.
  for (auto at = stored.find("SERVER"); at != std::string::npos; at = stored.find("SERVER")) stored.replace(at, 6, server);
  creds.put("com.dormelux.desktop", "session", stored);
  auto st = start();
  ASSERT_TRUE(st) << st.error().message;
  auto status = (*st)->status.lock().get();
  if (GetParam().signed_in) {
    // The sync engine may already have moved on from "connecting".
    EXPECT_NE(status.state, "signed_out");
    // The address must come through unchanged from both accepted forms, the object and the array.
    EXPECT_EQ(status.server, server);
    ASSERT_TRUE((*st)->session.lock().get());
  } else {
    EXPECT_EQ(status.state, "signed_out");
    EXPECT_EQ(status.server, "");
  }
  // An invalid entry is neither reported nor removed.
  EXPECT_EQ(creds.get("com.dormelux.desktop", "session"), stored);
}

// The array form needs exactly four elements with nothing after the closing bracket, and the user
// number must be whole, so 1.5 is turned down.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupSession,
    testing::Values(
        SessionCase{"object", R"({"server":"SERVER","token":"t","domain":"d","user_id":7})", true},
        SessionCase{"array", R"(["SERVER","t","d",7])", true},
        SessionCase{"five_elements", R"(["SERVER","t","d",7,8])", false},
        SessionCase{"trailing_text", R"(["SERVER","t","d",7]x)", false},
        SessionCase{"fractional_user", R"(["SERVER","t","d",1.5])", false},
        SessionCase{"not_json", "session", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Setup, NoWindowMeansNoPermissionHandler) {
  auto st = start([](FakeShellApp& app) { app.window_exists = false; });
  ASSERT_TRUE(st) << st.error().message;
  // The missing window costs only the permission handler; setup still succeeds and makes the tray.
  EXPECT_EQ(shell->calls, std::vector<std::string>{"tray"});
}

// ---- small readers --------------------------------------------------------

TEST(ParseLastSync, AcceptsOnlyASignAndDigits) {
  // A number out of range gives 0 and is not clamped: 9223372036854775807 is kept as the largest
  // value, one more gives 0. The smallest value still fits. Spaces on either side, a fraction, a
  // lone sign or a hex prefix also give 0.
  const std::vector<std::pair<std::optional<std::string>, std::int64_t>> cases = {
      {std::nullopt, 0},   {"", 0},      {"17", 17},   {"+17", 17},  {"-17", -17}, {"17 ", 0},
      {" 17", 0},          {"1.5", 0},   {"+", 0},     {"0x10", 0},  {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 0},        {"-9223372036854775808", INT64_MIN}};
  for (const auto& [text, want] : cases)
    EXPECT_EQ(parse_last_sync(text ? std::optional<std::string_view>(*text) : std::nullopt), want)
        << text.value_or("<absent>");
}

TEST(ParseTlsPins, AcceptsOnlyAnObjectOfStrings) {
  using Pins = std::map<std::string, std::string>;
  // One value that is not a string voids the whole object: with "b":2 the good entry for "a" is
  // dropped too. For a repeated name the last value counts.
  const std::vector<std::pair<std::string, Pins>> cases = {
      {R"({"a":"1","b":"2"})", {{"a", "1"}, {"b", "2"}}},
      {R"({"a":"1","a":"2"})", {{"a", "2"}}},
      {R"({"a":"1","b":2})", {}},
      {R"(["a","1"])", {}},
      {"{", {}},
      {"", {}}};
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_tls_pins(std::optional<std::string_view>(text)), want) << text;
  // No stored text gives the same empty map as text that cannot be parsed.
  EXPECT_EQ(parse_tls_pins(std::nullopt), Pins{});
}

// ---- window, tray and menu ------------------------------------------------

class Handlers : public testing::Test {
 protected:
  // Declared before app, which keeps a reference to it: members are built in this order and
  // destroyed in reverse.
  MemoryCredentialStore creds;
  FakeShellApp app{fs::temp_directory_path() / "unused", creds};
};

TEST_F(Handlers, CloseHidesTheWindowOrMinimisesItWithoutATray) {
  for (bool tray : {true, false}) {
    app.calls.clear();
    app.tray = tray;
    WindowEvent close{WindowEventKind::close_requested};
    on_main_window_event(app, "main", close);
    // Prevented with and without a tray, since otherwise the window would really close and the
    // program could not bring it back.
    EXPECT_TRUE(close.close_prevented);
    // Without a tray icon a hidden window would leave the user nothing to click, so it is
    // minimised instead.
    EXPECT_EQ(app.calls, std::vector<std::string>{tray ? "hide:main" : "minimise:main"});

    app.calls.clear();
    WindowEvent other{WindowEventKind::other};
    on_main_window_event(app, "main", other);
    EXPECT_FALSE(other.close_prevented);
    EXPECT_TRUE(app.calls.empty());
  }
}

TEST_F(Handlers, ShowMainAsksInOrderEvenWhenARequestFails) {
  // Each request is refused but still recorded, so three entries in the list mean that show_main
  // goes on after a failure.
  app.fail_requests = true;
  show_main(app);
  EXPECT_EQ(app.calls, (std::vector<std::string>{"unminimise:main", "show:main", "focus:main"}));
  app.calls.clear();
  app.window_exists = false;
  show_main(app);
  EXPECT_TRUE(app.calls.empty());
}

TEST_F(Handlers, OnlyALeftClickReleaseOnTheTrayShowsTheWindow) {
  using K = TrayIconEvent::Kind;
  // The first row is the one that shows the window; the others each change the kind, the button or
  // the button state. Acting on the release alone keeps a press and its release from counting
  // twice.
  const std::vector<std::pair<TrayIconEvent, bool>> cases = {
      {{K::click, MouseButton::left, ButtonState::up}, true},
      {{K::click, MouseButton::left, ButtonState::down}, false},
      {{K::click, MouseButton::right, ButtonState::up}, false},
      {{K::click, MouseButton::middle, ButtonState::up}, false},
      {{K::double_click, MouseButton::left, ButtonState::up}, false},
      {{K::enter, MouseButton::left, ButtonState::up}, false},
      {{K::move, MouseButton::left, ButtonState::up}, false},
      {{K::leave, MouseButton::left, ButtonState::up}, false}};
  for (const auto& [event, shows] : cases) {
    app.calls.clear();
    on_tray_icon_event(app, event);
    // Only whether something was asked is compared here; the exact requests and their order are
    // covered by the show_main case.
    EXPECT_EQ(!app.calls.empty(), shows) << static_cast<int>(event.kind) << "/" << static_cast<int>(event.button);
  }
}

TEST_F(Handlers, MenuItems) {
  // Ids are compared exactly, so "Quit" with a capital does nothing, and neither does an empty id.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"open", {"unminimise:main", "show:main", "focus:main"}},
      {"quit", {"exit:0"}},
      {"Quit", {}},
      {"", {}}};
  for (const auto& [id, want] : cases) {
    app.calls.clear();
    on_menu_event(app, id);
    EXPECT_EQ(app.calls, want) << id;
  }
  app.calls.clear();
  // Neither the argument nor the folder of the second start has an effect here: the running window
  // comes forward just as for "open".
  on_second_instance(app, {"--anything"}, "/");
  EXPECT_EQ(app.calls, (std::vector<std::string>{"unminimise:main", "show:main", "focus:main"}));
}

TEST(LargeStack, RunsTheBodyAndWaits) {
  int depth_ok = 0;
  ASSERT_TRUE(run_on_large_stack([&] {
    // Over 1 MiB of stack, which the default 8 MiB covers but a small one would not.
    volatile char big[6 << 20];
    // Both ends of the array are written, so the stack has to reach across all of its 6291456
    // bytes. volatile keeps the compiler from dropping the writes.
    big[0] = 1;
    big[sizeof(big) - 1] = 1;
    depth_ok = big[0] + big[sizeof(big) - 1];
  }));
  // Set by the body through a reference (1 + 1), so finding 2 here shows that the call returned
  // only after the body had run.
  EXPECT_EQ(depth_ok, 2);
}

}  // namespace
}  // namespace dlx

// The sync tasks that start-up left running are never joined, as in the
// program, which ends at once after an orderly shutdown: so does this test
// program, rather than run the library's exit-time clean-up under them.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int code = RUN_ALL_TESTS();
  // _Exit does not flush the C streams, so without these two calls the end of the test report
  // could be lost when output goes to a pipe.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
