/*
 * Finds the user's folders and passes desktop, window and page requests to the GUI thread through
 * a shared GuiGate. Success from a posted request means that it was queued, not that it was
 * carried out; a closed gate is reported as a failure where the method has a way to say so.
 */
#include "shell/desktop_services.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QMetaObject>
#include <QStandardPaths>
#include <QUrl>
#include <cstdlib>
#include <unistd.h>

namespace dlx {

std::filesystem::path xdg_data_dir(std::string_view identifier) {
  std::filesystem::path base;
  // An unset, empty or relative value falls through to HOME, which has to be absolute too.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return {};
  }
  return base / std::string(identifier);
}

std::filesystem::path XdgUserFolders::data_dir() { return xdg_data_dir("com.dormelux.desktop"); }

std::filesystem::path XdgUserFolders::downloads_dir() {
  // Reads user-dirs.dirs; falls back to ~/Downloads like the desktop does.
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/Downloads");
  return std::filesystem::path(dir.toStdString());
}

// Creates the folder on first use and returns the same one afterwards. The lock keeps two threads
// from each making their own.
std::filesystem::path XdgUserFolders::temp_dir() {
  std::lock_guard lock(mutex_);
  if (temp_.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "dormelux-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern then holds the real name. On failure
    // temp_ stays empty, which the caller receives, and the next call tries again.
    if (::mkdtemp(pattern.data())) temp_ = pattern;
  }
  return temp_;
}

Result<void> DesktopOpener::open_url(std::string_view url) {
  QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
  // Text without a scheme, such as example.com, is refused.
  if (!parsed.isValid() || parsed.scheme().isEmpty()) return fail("This address cannot be opened.");
  if (!gui_->post([parsed] { QDesktopServices::openUrl(parsed); })) return fail("The desktop is not available.");
  return {};
}

Result<void> DesktopOpener::open_path(const std::filesystem::path& path) {
  if (!path.is_absolute()) return fail("This file cannot be opened.");
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(path.string()));
  if (!gui_->post([url] { QDesktopServices::openUrl(url); })) return fail("The desktop is not available.");
  return {};
}

void QueuedWindowRequests::print_page(PrintDone done) {
  // The caller waits for `done`: a request that cannot reach the window
  // must still be answered.
  auto print = print_;
  // The closure holds its own copies of both functions, so it doesn't depend on this object when
  // it runs.
  if (!print || !gui_->post([print, done] { print(done); })) done("The window is not available for printing.");
}

void QueuedWindowRequests::post(const std::function<void()>& fn) {
  if (fn) gui_->post(fn);
}

Result<void> BridgeEventSink::emit(std::string_view event, std::string_view payload_json) {
  Bridge* bridge = bridge_;
  // The views may not outlive this call, so their text is copied into QStrings before queuing.
  if (!gate_->post([bridge, e = QString::fromUtf8(event.data(), qsizetype(event.size())),
                    p = QString::fromUtf8(payload_json.data(), qsizetype(payload_json.size()))] {
        Q_EMIT bridge->event(e, p);
      }))
    return fail("the window is gone");
  return {};
}

}  // namespace dlx
