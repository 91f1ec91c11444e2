// Start-up in the order the rest of the program relies on, and the window,
// tray and menu handlers.
#include "lib/startup.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <boost/asio/thread_pool.hpp>
#include <charconv>
#include <cstdio>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "state/app_state.hpp"
#include "state/session.hpp"
#include "state/status.hpp"
#include "tls/tls.hpp"
#include "util/codec.hpp"
#if DORMELUX_HAVE_API
#include "api/http_client.hpp"
#endif
#if DORMELUX_HAVE_SYNC
#include "sync/sync.hpp"
#endif

namespace dlx {

namespace {

bool is_hex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// The sync engine runs detached for the life of the process, holding its
// own reference to the state.
void start_sync(AppStatePtr st) {
#if DORMELUX_HAVE_SYNC
  start_sync_task(std::move(st));
#else
  (void)st;
#endif
}

}  // namespace

boost::asio::any_io_executor core_executor() {
  // Never destroyed: detached tasks run for the life of the process, and a
  // joining destructor at exit could wait on a long poll.
  static auto* pool = new boost::asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));
  return pool->get_executor();
}

bool run_on_large_stack(const std::function<void()>& body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, 8u << 20) == 0;
  pthread_t thread;
  auto* arg = const_cast<std::function<void()>*>(&body);
  ok = ok && pthread_create(
                 &thread, &attr,
                 [](void* p) -> void* {
                   (*static_cast<std::function<void()>*>(p))();
                   return nullptr;
                 },
                 arg) == 0;
  pthread_attr_destroy(&attr);
  if (ok) pthread_join(thread, nullptr);
  return ok;
}

Result<void> make_private_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::path built;
  for (const auto& part : dir) {
    built /= part;
    if (std::filesystem::is_directory(built, ec)) continue;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST)
      return fail(std::error_code(errno, std::generic_category()).message() + ": " + built.string());
  }
  if (!std::filesystem::is_directory(dir, ec)) return fail("not a folder: " + dir.string());
  return {};
}

void make_store_private(const std::filesystem::path& data_dir, const std::filesystem::path& db_path) {
  // Best effort: a file we cannot change (another owner) is no reason to
  // refuse to start.
  (void)::chmod(data_dir.c_str(), 0700);
  for (const char* suffix : {"", "-wal", "-shm"}) (void)::chmod((db_path.string() + suffix).c_str(), 0600);
}

Result<std::string> database_key(CredentialStore& credentials) {
  auto stored = credentials.read(credential_service, db_key_credential_user);
  if (!stored) return fail("Credential Manager: " + stored.error().message);
  if (*stored && is_hex64(**stored)) return **stored;
  auto key = hex_encode(random_bytes(32));
  if (auto written = credentials.write(credential_service, db_key_credential_user, key); !written)
    return fail("Credential Manager: " + written.error().message);
  return key;
}

Result<Store> open_or_recreate_store(const std::filesystem::path& db_path, std::string_view key_hex) {
  auto first = open_store(db_path, key_hex);
  if (first) return std::move(*first);
  const int primary = first.error().code & 0xff;
  // Only a file that is not a database for this key (or is damaged) is
  // beyond saving; a busy, locked or unreachable store still holds the
  // user's queued changes.
  if (primary != SQLITE_NOTADB && primary != SQLITE_CORRUPT) return fail(first.error().message);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(db_path.string() + suffix), ec);
  }
  auto second = open_store(db_path, key_hex);
  if (!second) return fail(second.error().message);
  return std::move(*second);
}

std::int64_t parse_last_sync(std::optional<std::string_view> text) {
  if (!text || text->empty()) return 0;
  std::string_view t = *text;
  bool negative = false;
  if (t.front() == '+' || t.front() == '-') {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return 0;
  for (char c : t)
    if (c < '0' || c > '9') return 0;
  // Parse with the sign so that the most negative value still fits.
  std::string digits = (negative ? "-" : "") + std::string(t);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

std::map<std::string, std::string> parse_tls_pins(std::optional<std::string_view> text) {
  if (!text) return {};
  auto json = nlohmann::json::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return {};
  std::map<std::string, std::string> pins;
  for (auto& [host, value] : json.items()) {
    if (!value.is_string()) return {};
    pins[host] = value.get<std::string>();
  }
  return pins;
}

Result<void> setup(ShellApp& app) {
  // 1. Data folder.
  const auto data_dir = app.folders().data_dir();
  if (data_dir.empty()) return fail("the local data folder cannot be resolved");
  if (auto made = make_private_dirs(data_dir); !made) return made;

  // 2. Database key.
  auto key = database_key(app.credentials());
  if (!key) return fail(key.error().message);

  // 3. Store.
  auto store = open_or_recreate_store(data_dir / "dormelux.db", *key);
  if (!store) return fail(store.error().message);
  // SQLite makes its files 0644, and an older folder may be more open than
  // the 0700 we create it with. The WAL and shared-memory files already
  // exist here (the schema batch switched to WAL), and SQLite gives files it
  // makes later the database file's mode.
  make_store_private(data_dir, data_dir / "dormelux.db");

  // 4. Session: anything unreadable means a signed-out start.
  std::optional<Session> session;
  if (auto text = app.credentials().read(credential_service, session_credential_user); text && *text)
    session = parse_session(**text);

  // 6. `_meta` reads, before the store is shared.
  const auto last_sync = parse_last_sync(meta_get(*store, "last_sync"));
  // A PIN is set only when `pin_hash` holds a text, as the PIN commands see
  // it: a NULL there would lock a PC that no PIN can open.
  const bool pin_locked = meta_get(*store, "pin_hash").has_value();
  auto pins_text = meta_get(*store, "tls_pins");
  auto pins_map = parse_tls_pins(pins_text ? std::optional<std::string_view>(*pins_text) : std::nullopt);
  // Pins stored before first-use pins were kept apart stay in "tls_pins":
  // they count as confirmed, so nothing a user trusted is lost.
  auto first_use_text = meta_get(*store, "tls_first_use_pins");
  auto first_use_map =
      parse_tls_pins(first_use_text ? std::optional<std::string_view>(*first_use_text) : std::nullopt);

  // 5. Initial status.
  Status status;
  status.state = session ? "connecting" : "signed_out";
  status.server = session ? session->server : "";
  status.last_sync = last_sync;

  // 7. Pin store.
  auto pins = std::make_shared<PinStore>();
  pins->pins = std::move(pins_map);
  pins->first_use_pins = std::move(first_use_map);

  // 8. Media folder.
  const auto media_dir = app.folders().data_dir();
  if (media_dir.empty()) return fail("the local data folder cannot be resolved");
  if (auto made = make_private_dirs(media_dir / "media"); !made) return made;

  // 9. HTTP client.
  std::shared_ptr<HttpClient> http;
#if DORMELUX_HAVE_API
  HttpClientOptions options;
  options.tls = tls_client_config(pins);
  auto client = HttpClient::create(std::move(options), core_executor());
  if (!client) fatal("http client");
  http = std::move(*client);
#endif

  // 10. Application state.
  auto st = make_app_state(AppState::Parts{
      .db = std::move(*store),
      .http = std::move(http),
      .pins = pins,
      .media_dir = media_dir / "media",
      .session = std::move(session),
      .status = std::move(status),
      .pin_locked = pin_locked,
      .executor = core_executor(),
      .events = app.events(),
      .credentials = app.credentials(),
  });
  app.manage(st);

  // 11. Sync task.
  start_sync(st);

  // 12. Permission handler; without it the web view's own handling applies.
  if (app.has_window(main_window_label)) (void)app.install_permission_handler(main_window_label);

  // 13. Tray.
  if (!app.context().has_default_icon()) fatal("icon");
  TraySpec tray{
      .id = "main",
      .tooltip = app.context().manifest->identity.product_name,
      .icon = app.context().manifest->default_icon,
      .items = {{"open", "Open " + app.context().manifest->identity.product_name}, {"quit", "Quit"}},
      .menu_on_left_click = false,
      .on_menu = on_menu_event,
      .on_icon = on_tray_icon_event,
  };
  if (auto made = app.create_tray(std::move(tray)); !made) return made;
  return {};
}

void on_main_window_event(ShellApp& app, std::string_view label, WindowEvent& event) {
  if (event.kind != WindowEventKind::close_requested) return;
  event.close_prevented = true;
  // Without a tray a hidden window could never be found again: minimise it.
  if (app.tray_available())
    (void)app.hide(label);
  else
    (void)app.minimise(label);
}

void show_main(ShellApp& app) {
  if (!app.has_window(main_window_label)) return;
  (void)app.unminimise(main_window_label);
  (void)app.show(main_window_label);
  (void)app.set_focus(main_window_label);
}

void on_second_instance(ShellApp& app, std::vector<std::string>, std::string) { show_main(app); }

void on_tray_icon_event(ShellApp& app, const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::click && event.button == MouseButton::left && event.state == ButtonState::up)
    show_main(app);
}

void on_menu_event(ShellApp& app, std::string_view item_id) {
  if (item_id == "open")
    show_main(app);
  else if (item_id == "quit")
    quit(app);
}

void quit(ShellApp& app) { app.exit(0); }

void close_store_for_exit(AppState& st) {
  auto* held = new auto(st.db.lock());  // never released: see the header
  Store closing = std::move(**held);
}

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

int run(Shell& shell) {
  raise_open_file_limit();
  shell.register_single_instance(on_second_instance);
  shell.register_opener();
  shell.register_notifications();
  // The state outlives the event loop here only to close its store.
  AppStatePtr state;
  shell.register_setup([&state](ShellApp& app) {
    auto made = setup(app);
    state = app.managed();
    return made;
  });
  shell.register_window_event(on_main_window_event);
  shell.register_invoke([](ShellApp& app, CommandCall call) {
#if DORMELUX_HAVE_COMMANDS
    dispatch_command(app.managed(), std::move(call));
#else
    call.respond(Answer::error("not available yet"));
#endif
  });

  AppContext context;
  if (!run_on_large_stack([&] { context = generate_context(compiled_assets()); }))
    fatal("unable to create thread with 8MiB stack");

  auto code = shell.run(context);
  if (state) close_store_for_exit(*state);
  if (!code) {
    std::fprintf(stderr, "error while running Dormelux: %s\n", code.error().message.c_str());
    return 1;
  }
  return *code;
}

}  // namespace dlx
