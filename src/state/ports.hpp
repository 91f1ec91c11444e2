// What the core needs of the desktop shell, as small interfaces the shell
// implements (tests use fakes). The core never includes Qt.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace dlx {

// Emits an event to every web view. `payload_json` is the event's JSON text.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual Result<void> emit(std::string_view event, std::string_view payload_json) = 0;
};

// The desktop's credential store, addressed by service and user.
// read: a value, "no entry" (nullopt), or an error when the store cannot be
// read (locked, unreachable). Callers must tell the last two apart.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual Result<std::optional<std::string>> read(std::string_view service, std::string_view user) = 0;
  virtual Result<void> write(std::string_view service, std::string_view user, std::string_view secret) = 0;
  virtual Result<void> remove(std::string_view service, std::string_view user) = 0;
};

// How a print ended: nothing when the page went to the printer, else the
// reason it did not (cancelled, failed, another print still under way).
using PrintDone = std::function<void(std::optional<std::string> failure)>;

// Window requests the commands make of the shell.
class WindowRequests {
 public:
  virtual ~WindowRequests() = default;
  virtual void show_main() = 0;  // show, unminimise, focus
  // The web view's print dialog, then the print; `done` is called once,
  // when printing has ended, on the shell's GUI thread.
  virtual void print_page(PrintDone done) = 0;
  // Quit the event loop; false when the request cannot reach the shell.
  virtual bool exit_program() = 0;
};

// Opens URLs and files with the desktop's default handler.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual Result<void> open_url(std::string_view url) = 0;
  virtual Result<void> open_path(const std::filesystem::path& path) = 0;
};

// The user's folders.
class UserFolders {
 public:
  virtual ~UserFolders() = default;
  virtual std::filesystem::path data_dir() = 0;       // $XDG_DATA_HOME/com.dormelux.desktop
  virtual std::filesystem::path downloads_dir() = 0;  // XDG DOWNLOAD, else ~/Downloads
  virtual std::filesystem::path temp_dir() = 0;       // a private mkdtemp folder
};

}  // namespace dlx
