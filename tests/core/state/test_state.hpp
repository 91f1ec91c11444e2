// A real application state for tests: a fresh encrypted store in a private
// temporary folder, the fakes of the shell's ports, and an io_context whose
// executor the state carries. The folder goes with the object.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <memory>
#include <string>

#include "state/app_state.hpp"
#include "support/fakes.hpp"

namespace dlx {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dormelux-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct TestState {
  TempFolder folder;
  boost::asio::io_context io;
  RecordingEventSink events;
  MemoryCredentialStore credentials;
  AppStatePtr st;

  // `status` and `session` are the state's initial values.
  explicit TestState(Status status = {}, std::optional<Session> session = std::nullopt) {
    auto store = open_store(folder.path() / "dormelux.db", std::string(64, 'a'));
    if (!store) {
      ADD_FAILURE() << "open_store: " << store.error().message;
      std::abort();
    }
    std::filesystem::create_directories(folder.path() / "media");
    st = make_app_state(AppState::Parts{
        .db = std::move(*store),
        .http = nullptr,
        .pins = std::make_shared<PinStore>(),
        .media_dir = folder.path() / "media",
        .session = std::move(session),
        .status = std::move(status),
        .pin_locked = false,
        .executor = io.get_executor(),
        .events = events,
        .credentials = credentials,
    });
  }
  ~TestState() { st.reset(); }

  // Runs SQL on the state's store, failing the test on an error.
  void exec(const std::string& sql) {
    auto done = st->db.with([&](Store& db) { return db.exec(sql); });
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }
};

}  // namespace dlx
