// The self-updater: asks the server it is signed in to (or was last signed
// in to) whether a newer Linux version is published, downloads it, checks
// its SHA-256 and its minisign signature against the publisher key built
// into the program, writes it into a private temporary folder and hands over
// to a detached shell that waits, runs it and starts the program again; the
// program itself exits shortly after.
//
// Nothing is written before every check has passed, and no text from the
// server is ever formatted into a command: the paths reach the shell as
// arguments. The commands in src/commands are thin wrappers around
// `check_for_update` and `install_update`.
#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.hpp"
#include "state/ports.hpp"
#include "util/result.hpp"

namespace dlx {

// The running program's version; the same text as the manifest and the User-Agent.
inline constexpr std::string_view app_version = "0.7.3";

// Parts split at '.', each the value of its leading ASCII digits (0 when it
// has none or they overflow 64 bits); surrounding white space is ignored.
std::vector<std::uint64_t> parse_version(std::string_view version);
// Whether `version` is newer than `current`, part by part, missing parts 0.
bool is_newer_version(std::string_view version, std::string_view current = app_version);
// Only '.', ASCII digits and ASCII letters are kept (the installer's file name).
std::string sanitize_version(std::string_view version);

// The built-in publisher key: base64 of the minisign public-key file.
std::string_view publisher_key();
// Checks `data` against the base64 `signature` (a whole minisign signature
// file) with the built-in publisher key. Only prehashed ("ED") signatures
// are accepted; the trusted comment's global signature must hold too.
Result<void> verify_update_signature(std::span<const std::uint8_t> data, std::string_view signature);
// The same with the public-key file given as base64 text.
Result<void> verify_update_signature(std::span<const std::uint8_t> data, std::string_view signature,
                                     std::string_view key_base64);

// The session's server, else the `_meta` server a sign-out keeps; the two
// locks are never held together.
std::optional<std::string> current_server(AppState& st);

// The manifest object, nothing when none is published, or an error text.
using ManifestResult = std::expected<std::optional<nlohmann::json>, std::string>;
boost::asio::awaitable<ManifestResult> fetch_update_manifest(AppStatePtr st);

// The `UpdateInfo` object of update_check, or an error text.
boost::asio::awaitable<std::expected<nlohmann::json, std::string>> check_for_update(AppStatePtr st);

// Where the hand-over goes: the folder under which the private installer
// folder is made, the program to start again, and the window port that
// receives the exit request (with none the process ends itself).
struct InstallTarget {
  std::filesystem::path temp_base;  // empty: the system's temporary folder
  std::filesystem::path program;    // empty: the running program
  std::shared_ptr<WindowRequests> window;
};

// Downloads, checks, writes and starts the installer, then schedules the
// exit; an error text at the first failure.
boost::asio::awaitable<Result<void>> install_update(AppStatePtr st, InstallTarget target);

// Writes the installer as "dormelux-update-<version>.run" (mode 0700,
// O_EXCL, no symbolic link followed) into a new private folder under `base`.
Result<std::filesystem::path> write_installer(const std::filesystem::path& base, std::string_view version,
                                              std::span<const std::uint8_t> bytes);
// Starts `/bin/sh -c '<fixed script>' sh <installer> <program>` detached
// (its own session, no inherited descriptors); it waits about two seconds,
// runs the installer silently and starts the program again.
Result<void> start_installer(const std::filesystem::path& installer, const std::filesystem::path& program);
// The running program's full path.
Result<std::filesystem::path> running_program_path();
// After 400 ms asks the shell to exit; ends the process itself when there is
// no window port or the request cannot reach the shell.
void exit_after_update(boost::asio::any_io_executor executor, std::shared_ptr<WindowRequests> window);

}  // namespace dlx
