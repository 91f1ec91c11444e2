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

std::filesystem::path XdgUserFolders::temp_dir() {
  std::lock_guard lock(mutex_);
  if (temp_.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "dormelux-XXXXXX").string();
    if (::mkdtemp(pattern.data())) temp_ = pattern;
  }
  return temp_;
}

Result<void> DesktopOpener::open_url(std::string_view url) {
  QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme().isEmpty()) return fail("This address cannot be opened.");
  if (!gui_) return fail("The desktop is not available.");
  QMetaObject::invokeMethod(gui_.data(), [parsed] { QDesktopServices::openUrl(parsed); }, Qt::QueuedConnection);
  return {};
}

Result<void> DesktopOpener::open_path(const std::filesystem::path& path) {
  if (!path.is_absolute()) return fail("This file cannot be opened.");
  if (!gui_) return fail("The desktop is not available.");
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(path.string()));
  QMetaObject::invokeMethod(gui_.data(), [url] { QDesktopServices::openUrl(url); }, Qt::QueuedConnection);
  return {};
}

void QueuedWindowRequests::post(const std::function<void()>& fn) {
  if (!gui_ || !fn) return;
  QMetaObject::invokeMethod(gui_.data(), fn, Qt::QueuedConnection);
}

Result<void> BridgeEventSink::emit(std::string_view event, std::string_view payload_json) {
  if (!bridge_) return fail("the window is gone");
  bridge_->post_event(std::string(event), std::string(payload_json));
  return {};
}

}  // namespace dlx
