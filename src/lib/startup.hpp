// The program's entry and start-up: `run` registers the hooks with the shell
// and runs it; `setup` prepares, in a fixed order, everything the commands
// and the sync engine need; the window, tray and menu handlers fix how the
// window behaves. All of it runs on the main thread.
//
// Start-up must never throw away queued changes on a passing fault: a new
// database key is made only when the credential store has no entry or holds
// no usable key, and the store is recreated only when it is not a database
// or is corrupt. Every other failure ends start-up with its text.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "db/store.hpp"
#include "lib/shell_app.hpp"
#include "state/ports.hpp"
#include "util/result.hpp"

namespace dlx {

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view db_key_credential_user = "db-key";

int run(Shell& shell);
Result<void> setup(ShellApp& app);

void on_main_window_event(ShellApp& app, std::string_view label, WindowEvent& event);
void show_main(ShellApp& app);
void on_second_instance(ShellApp& app, std::vector<std::string> args, std::string cwd);
void on_tray_icon_event(ShellApp& app, const TrayIconEvent& event);
void on_menu_event(ShellApp& app, std::string_view item_id);

// Ends the program on the user's word: the tray's Quit, Ctrl+Q in the
// window, SIGTERM and SIGINT all come here. The event loop ends, the shell
// tears itself down, and `run` closes the store before the process ends.
void quit(ShellApp& app);

// Closes the store for good as the process ends: SQLite checkpoints its
// journal into the database file and removes it. The store's lock stays
// held, so a core task still running waits instead of meeting a closed
// connection; the process ends without releasing it.
void close_store_for_exit(AppState& st);

// Raises the soft limit on open files to the hard one: the web engine, the
// HTTP client and the softphone relay's connections all take descriptors,
// and the usual soft limit of 1024 is easily reached. Failures are ignored.
void raise_open_file_limit();

// The steps of setup that tests reach on their own.

// The stored database key, or a new one written to the credential store.
// A store that cannot be read ends start-up: a fresh key would make every
// queued change unreadable.
Result<std::string> database_key(CredentialStore& credentials);

// Opens the store; deletes it with its -wal and -shm files and opens it again
// only when it is not a database (made with another key) or is corrupt.
Result<Store> open_or_recreate_store(const std::filesystem::path& db_path, std::string_view key_hex);

// "+17" -> 17; anything but an optional sign and digits that fit 64 bits -> 0.
std::int64_t parse_last_sync(std::optional<std::string_view> text);

// The pins of a "tls_pins" text: a JSON object of strings only, else none.
std::map<std::string, std::string> parse_tls_pins(std::optional<std::string_view> text);

// The core's thread pool: the asynchronous runtime of commands and tasks.
boost::asio::any_io_executor core_executor();

// Runs `body` on a thread with an 8 MiB stack and waits for it; false when
// the thread cannot be made.
bool run_on_large_stack(const std::function<void()>& body);

// Makes the data folder 0700 and the store's file with its -wal and -shm
// files 0600, whatever they were; failures are ignored.
void make_store_private(const std::filesystem::path& data_dir, const std::filesystem::path& db_path);

// Creates the folder and its missing parents, owner-only.
Result<void> make_private_dirs(const std::filesystem::path& dir);

}  // namespace dlx
