// The desktop's services behind the core's ports: user folders (XDG), the
// URL and file opener, window requests, events to the page.
#pragma once
#include <QPointer>
#include <filesystem>
#include <functional>
#include <mutex>

#include "shell/bridge.hpp"
#include "state/ports.hpp"

namespace dlx {

class XdgUserFolders final : public UserFolders {
 public:
  std::filesystem::path data_dir() override;
  std::filesystem::path downloads_dir() override;
  std::filesystem::path temp_dir() override;

 private:
  std::mutex mutex_;
  std::filesystem::path temp_;
};

// The application-data folder: $XDG_DATA_HOME (when absolute) or
// ~/.local/share, joined with the identifier. Empty when neither resolves.
std::filesystem::path xdg_data_dir(std::string_view identifier);

// Opens with the desktop's default handler, on the GUI thread, never
// through a shell.
class DesktopOpener final : public Opener {
 public:
  explicit DesktopOpener(GuiGatePtr gui) : gui_(std::move(gui)) {}
  Result<void> open_url(std::string_view url) override;
  Result<void> open_path(const std::filesystem::path& path) override;

 private:
  GuiGatePtr gui_;
};

// Posts the request to the GUI thread, where the window lives.
class QueuedWindowRequests final : public WindowRequests {
 public:
  QueuedWindowRequests(GuiGatePtr gui, std::function<void()> show, std::function<void(PrintDone)> print,
                       std::function<void()> exit)
      : gui_(gui), show_(std::move(show)), print_(std::move(print)), exit_(std::move(exit)) {}
  void show_main() override { post(show_); }
  void print_page(PrintDone done) override;
  bool exit_program() override { return exit_ && gui_->post(exit_); }

 private:
  void post(const std::function<void()>& fn);
  GuiGatePtr gui_;
  std::function<void()> show_, exit_;
  std::function<void(PrintDone)> print_;
};

class BridgeEventSink final : public EventSink {
 public:
  BridgeEventSink(Bridge* bridge, GuiGatePtr gate) : bridge_(bridge), gate_(std::move(gate)) {}
  Result<void> emit(std::string_view event, std::string_view payload_json) override;

 private:
  Bridge* bridge_;  // reached only through the gate, which closes before it dies
  GuiGatePtr gate_;
};

}  // namespace dlx
