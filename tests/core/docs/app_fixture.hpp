// A real application state against our desk server on loopback: the
// encrypted store, the media folder and a Downloads folder in a private
// temporary folder, the HTTP client, a small thread pool, and fakes of the
// shell's window, opener and folder ports that record what they were asked.
#pragma once
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/http_client.hpp"
#include "commands/dispatcher.hpp"
#include "db/store.hpp"
#include "state/app_state.hpp"
#include "support/test_app_state.hpp"
#include "support/desk_server.hpp"
#include "support/fakes.hpp"
#include "tls/tls.hpp"
#include "util/codec.hpp"

namespace dlx::test {

class FakeWindow : public WindowRequests {
 public:
  void show_main() override { ++shows; }
  // Keeps the request, as a print dialog would, until the test ends it.
  void print_page(PrintDone done) override {
    ++prints;
    std::lock_guard lock(print_mutex);
    printing.push_back(std::move(done));
  }
  // Ends the oldest print under way; false when none is.
  bool end_print(std::optional<std::string> failure) {
    PrintDone done;
    {
      std::lock_guard lock(print_mutex);
      if (printing.empty()) return false;
      done = std::move(printing.front());
      printing.erase(printing.begin());
    }
    done(std::move(failure));
    return true;
  }
  std::mutex print_mutex;
  std::vector<PrintDone> printing;
  bool exit_program() override {
    exit_at = std::chrono::steady_clock::now();
    ++exits;
    return true;
  }
  std::atomic<int> shows{0}, prints{0}, exits{0};
  std::atomic<std::chrono::steady_clock::time_point> exit_at{};
};

class FakeOpener : public Opener {
 public:
  Result<void> open_url(std::string_view url) override {
    std::lock_guard lock(mutex_);
    urls_.emplace_back(url);
    if (failure_) return fail(*failure_);
    return {};
  }
  Result<void> open_path(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
    if (failure_) return fail(*failure_);
    return {};
  }
  void fail_with(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }
  std::vector<std::string> urls() {
    std::lock_guard lock(mutex_);
    return urls_;
  }
  std::vector<std::filesystem::path> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> urls_;
  std::vector<std::filesystem::path> paths_;
  std::optional<std::string> failure_;
};

class FakeFolders : public UserFolders {
 public:
  std::filesystem::path data, downloads, temp;
  std::filesystem::path data_dir() override { return data; }
  std::filesystem::path downloads_dir() override { return downloads; }
  std::filesystem::path temp_dir() override { return temp; }
};

// The limit only ends a wait that would never finish, however busy the machine.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// A loopback port on which nothing listens: taken from the system, then freed.
inline int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every entry of a folder (names only), sorted; empty when it is missing.
inline std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "dormelux-docs-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    dir_ = pattern;
    std::filesystem::create_directories(dir_ / "media");
    std::filesystem::create_directories(dir_ / "Downloads");
    std::filesystem::create_directories(dir_ / "tmp");
    folders_->data = dir_;
    folders_->downloads = dir_ / "Downloads";
    folders_->temp = dir_ / "tmp";
    app_ = AppHandle{window_, opener_, folders_};

    auto store = open_store(dir_ / "dormelux.db", hex_encode(random_bytes(32)));
    ASSERT_TRUE(store) << store.error().message;
    st_ = make_test_app_state(std::move(*store), std::make_shared<PinStore>(), dir_ / "media",
                                    pool_.get_executor(), events_, credentials_);
    ASSERT_TRUE(st_);
  }

  void TearDown() override {
    pool_.join();
    st_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  Session sign_in() {
    Session s{server_.base(), server_.login(), "hotel", 7};
    st_->session.with([&](std::optional<Session>& slot) { slot = s; });
    return s;
  }
  // A session whose server refuses every connection.
  void sign_in_offline() {
    Session s{"http://127.0.0.1:" + std::to_string(closed_port()), "token", "hotel", 7};
    st_->session.with([&](std::optional<Session>& slot) { slot = s; });
  }
  void sign_out() {
    st_->session.with([](std::optional<Session>& slot) { slot.reset(); });
  }
  std::optional<Session> session() { return st_->session.copy(); }

  void meta(std::string_view key, std::string_view value) {
    auto r = st_->db.with([&](Store& db) { return meta_set(db, key, value); });
    ASSERT_TRUE(r) << r.error().message;
  }

  // From now on answers are read within `limits`: small caps stand in for
  // the real ones, so a test need not stream a gigabyte.
  void read_within(const ReadLimits& limits) {
    auto client = HttpClient::create({.tls = tls_client_config(st_->pins), .limits = limits}, pool_.get_executor());
    ASSERT_TRUE(client) << client.error();
    st_->http = *client;
  }

  // One scripted answer of the desk server.
  void script(const nlohmann::json& body) { server_.control("script", body); }

  // The requests the server saw under a path.
  std::vector<nlohmann::json> requests_to(std::string_view path) {
    std::vector<nlohmann::json> out;
    for (const auto& r : server_.requests())
      if (r["path"] == path) out.push_back(r);
    return out;
  }

  std::filesystem::path dir_;
  DeskServer server_;
  boost::asio::thread_pool pool_{2};
  RecordingEventSink events_;
  MemoryCredentialStore credentials_;
  std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>();
  std::shared_ptr<FakeOpener> opener_ = std::make_shared<FakeOpener>();
  std::shared_ptr<FakeFolders> folders_ = std::make_shared<FakeFolders>();
  AppHandle app_;
  AppStatePtr st_;
};

}  // namespace dlx::test
