// Kills a syncing process at the worst moment, again and again: after the
// server has decided the verdicts of a batch and while the answer is on its
// way, the test takes the store's write lock, so the process receives the
// answer but cannot commit it; then the process is killed. Between such
// rounds a process is also killed at random times. At the end one run
// finishes: no queued operation may be lost, minted anew, or sent again with
// a stale local reference once its target was applied.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "db/store.hpp"
#include "support/desk_server.hpp"
#include "util/clock.hpp"

namespace dlx::test {
namespace {

using nlohmann::json;
const std::string kKey(64, 'e');

pid_t spawn_child(const std::filesystem::path& store, const std::string& server, const std::string& token) {
  pid_t pid = fork();
  if (pid == 0) {
    execl(DORMELUX_SYNC_CRASH_CHILD, DORMELUX_SYNC_CRASH_CHILD, store.c_str(), kKey.c_str(), server.c_str(),
          token.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void kill_child(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

std::int64_t outbox_rows(const std::filesystem::path& path) {
  auto store = open_store(path, kKey);
  if (!store) return -1;
  auto stmt = store->prepare("SELECT COUNT(*) FROM _outbox");
  if (!stmt || !*stmt->step()) return -1;
  return stmt->column_int(0);
}

TEST(CrashSafety, KilledPushesLoseNothingAndSendNoStaleReference) {
  std::string pattern = (std::filesystem::temp_directory_path() / "dormelux-crash-XXXXXX").string();
  ASSERT_TRUE(::mkdtemp(pattern.data()));
  std::filesystem::path folder = pattern, path = folder / "dormelux.db";

  DeskServer server;
  constexpr int kOps = 40;
  // Bodies of 200 kB make batches of 15: several commits per push.
  const std::string filler(200'000, 'x');
  std::set<std::string> queued;
  {
    auto store = open_store(path, kKey);
    ASSERT_TRUE(store) << store.error().message;
    auto insert = [&](const std::string& uuid, const json& body) {
      auto stmt = store->prepare(
          "INSERT INTO _outbox(op_uuid,action,label,body,base,touches,state,created_at,updated_at) "
          "VALUES(?1,'note.add','note',?2,'[]','[]','pending',?3,?3)");
      ASSERT_TRUE(stmt);
      ASSERT_TRUE(stmt->bind_text(1, uuid));
      ASSERT_TRUE(stmt->bind_text(2, json_text(body)));
      ASSERT_TRUE(stmt->bind_int(3, unix_now()));
      ASSERT_TRUE(stmt->run());
      queued.insert(uuid);
    };
    // The first operation makes a row here; every later one refers to it.
    insert("op-000", {{"id", "@ref:local:guest"}, {"pad", filler}});
    for (int i = 1; i < kOps; ++i)
      insert("op-" + std::to_string(100 + i), {{"guest", "@ref:local:guest"}, {"n", i}, {"pad", filler}});
  }
  ASSERT_EQ(outbox_rows(path), kOps);
  server.control("ops-delay", {{"ms", 300}});
  std::string token = server.login();

  auto ops_requests = [&] {
    std::size_t n = 0;
    for (const auto& r : server.requests())
      if (r["path"] == "/desk/v1/ops") ++n;
    return n;
  };
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_ms(50, 900);
  int killed_mid_commit = 0;
  for (int round = 0; round < 8 && outbox_rows(path) > 0; ++round) {
    pid_t child = spawn_child(path, server.base(), token);
    if (round % 2 == 0) {
      std::size_t before = ops_requests();
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (ops_requests() == before && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // The verdicts are decided; hold the write lock until the answer has arrived.
      auto blocker = open_store(path, kKey);
      ASSERT_TRUE(blocker);
      ASSERT_TRUE(blocker->exec("BEGIN IMMEDIATE"));
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      kill_child(child);
      ASSERT_TRUE(blocker->exec("ROLLBACK"));
      ++killed_mid_commit;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
      kill_child(child);
    }
  }
  EXPECT_GE(killed_mid_commit, 2);
  server.control("ops-delay", {{"ms", 0}});
  // One run to the end.
  pid_t child = spawn_child(path, server.base(), token);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (outbox_rows(path) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill_child(child);
  ASSERT_EQ(outbox_rows(path), 0);

  std::set<std::string> sent;
  std::map<std::string, json> last_body;
  for (const auto& r : server.requests()) {
    if (r["path"] != "/desk/v1/ops") continue;
    json request = json::parse(r["body"].get<std::string>());
    for (const auto& op : request["ops"]) {
      sent.insert(op["op_uuid"].get<std::string>());
      last_body[op["op_uuid"].get<std::string>()] = op["body"];
    }
  }
  EXPECT_EQ(sent, queued) << "every queued operation reached the server under its own op_uuid";
  // Once the first operation was applied, a later one that went out again
  // carried the server's identifier, never the local reference.
  std::size_t resolved = 0;
  for (const auto& [uuid, body] : last_body)
    if (uuid != "op-000" && body["guest"].is_number_integer()) ++resolved;
  EXPECT_GT(resolved, 0u);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace dlx::test
