// A shell that records what start-up and the handlers ask of it, over the
// core's fakes (credential store, event sink) and a temporary data folder.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "lib/context.hpp"
#include "lib/shell_app.hpp"
#include "support/fakes.hpp"

namespace dlx {

// Stands in for the desktop shell: window requests, tray creation and exit are appended to one
// list of strings in call order, and a test compares that list instead of looking at a real
// window. What the shell should pretend is set through plain public fields before the code under
// test runs. The state that start-up hands over is kept and can be read back. Folder paths all
// derive from one data path, and nothing here creates them on disk.
class FakeFolders : public UserFolders {
 public:
  explicit FakeFolders(std::filesystem::path data) : data_(std::move(data)) {}
  std::filesystem::path data_dir() override { return data_; }
  std::filesystem::path downloads_dir() override { return data_ / "downloads"; }
  std::filesystem::path temp_dir() override { return data_ / "tmp"; }

 private:
  std::filesystem::path data_;
};

class FakeShellApp : public ShellApp {
 public:
  // The credential store is held by reference, so it must outlive the shell. Two shells built over
  // the same store and folder act out two runs of the program.
  FakeShellApp(std::filesystem::path data_dir, CredentialStore& credentials)
      : folders_(std::make_shared<FakeFolders>(std::move(data_dir))), credentials_(credentials) {
    context_ = generate_context(compiled_assets());
  }

  std::vector<std::string> calls;  // "unminimise:main", "hide:main", "exit:0", ...
  bool window_exists = true;
  bool tray = true;
  bool fail_requests = false;  // every window request fails
  std::optional<TraySpec> tray_spec;
  AppStatePtr state;

  const AppContext& context() const override { return context_; }
  // A label other than "main" has no window, whatever window_exists says.
  bool has_window(std::string_view label) override { return window_exists && label == "main"; }
  Result<void> unminimise(std::string_view l) override { return request("unminimise", l); }
  Result<void> show(std::string_view l) override { return request("show", l); }
  Result<void> set_focus(std::string_view l) override { return request("focus", l); }
  Result<void> hide(std::string_view l) override { return request("hide", l); }
  Result<void> minimise(std::string_view l) override { return request("minimise", l); }
  bool tray_available() override { return tray; }
  void exit(int code) override { calls.push_back("exit:" + std::to_string(code)); }
  Result<void> install_permission_handler(std::string_view l) override { return request("permissions", l); }
  Result<void> create_tray(TraySpec spec) override {
    calls.push_back("tray");
    tray_spec = std::move(spec);
    return {};
  }
  void manage(AppStatePtr s) override { state = std::move(s); }
  AppStatePtr managed() override { return state; }
  CredentialStore& credentials() override { return credentials_; }
  UserFolders& folders() override { return *folders_; }
  EventSink& events() override { return events_; }
  std::shared_ptr<WindowRequests> window_requests() override { return nullptr; }
  std::shared_ptr<Opener> opener() override { return nullptr; }
  std::shared_ptr<UserFolders> shared_folders() override { return folders_; }

  RecordingEventSink events_;

 private:
  Result<void> request(const char* what, std::string_view label) {
    // Recorded before the refusal below, so a test with fail_requests set still sees what was
    // asked and in which order.
    calls.push_back(std::string(what) + ":" + std::string(label));
    if (fail_requests) return fail("refused");
    return {};
  }
  AppContext context_;
  std::shared_ptr<FakeFolders> folders_;
  CredentialStore& credentials_;
};

}  // namespace dlx
