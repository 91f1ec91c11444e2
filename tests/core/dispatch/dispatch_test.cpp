// The dispatcher against a real encrypted store in a temporary folder and a
// real thread pool: names, argument decoding, the PIN-lock gate, where each
// command runs, and the four inline commands.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "db/store.hpp"
#include "state/app_state.hpp"
#include "support/fakes.hpp"
#include "util/codec.hpp"

namespace dlx {
namespace {

// A status text without its trailing version number (`seq`), which counts
// every change of the record and so depends on what ran before.
std::string without_seq(const std::string& text) {
  auto at = text.rfind(",\"seq\":");
  return at == std::string::npos ? text : text.substr(0, at) + "}";
}

namespace fs = std::filesystem;

struct Outcome {
  Answer answer;
  std::thread::id thread;
  int calls = 0;  // how many times the responder ran
};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("dlx-dispatch-" + uuid_v4());
    fs::create_directories(dir_);
    auto store = open_store(dir_ / "dormelux.db", hex_encode(random_bytes(32)));
    ASSERT_TRUE(store) << store.error().message;
    Status status{.state = "signed_out", .message = "", .server = "https://desk.example.test", .last_sync = 17,
                  .pending = 0, .attention = 0};
    st_ = make_app_state(AppState::Parts{
        .db = std::move(*store),
        .http = nullptr,
        .pins = std::make_shared<PinStore>(),
        .media_dir = dir_ / "media",
        .session = std::nullopt,
        .status = status,
        .pin_locked = false,
        .executor = pool_.get_executor(),
        .events = events_,
        .credentials = credentials_,
    });
  }

  void TearDown() override {
    pool_.join();
    st_.reset();
    fs::remove_all(dir_);
  }

  // Dispatches like the bridge does and waits for the one answer.
  Outcome call(const std::string& command, const std::string& args = "{}") {
    auto outcome = std::make_shared<Outcome>();
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    CommandCall c{command, args, AppHandle{}, [outcome, done](Answer a) {
                    outcome->answer = std::move(a);
                    outcome->thread = std::this_thread::get_id();
                    if (++outcome->calls == 1) done->set_value();
                  }};
    dispatch_command(st_, std::move(c));
    // Not a speed check: only keeps a lost answer from hanging the suite.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << command << " never answered";
      return {};
    }
    return *outcome;
  }

  std::string error_of(const std::string& command, const std::string& args = "{}") {
    Outcome o = call(command, args);
    EXPECT_EQ(o.answer.kind, Answer::Kind::error) << command << " " << args << " answered " << o.answer.text;
    return o.answer.text;
  }

  void sql(const std::string& text) {
    auto r = st_->db.with([&](Store& db) { return db.exec(text); });
    ASSERT_TRUE(r) << r.error().message;
  }
  void meta(std::string_view key, std::string_view value) {
    auto r = st_->db.with([&](Store& db) { return meta_set(db, key, value); });
    ASSERT_TRUE(r) << r.error().message;
  }

  boost::asio::thread_pool pool_{2};
  RecordingEventSink events_;
  MemoryCredentialStore credentials_;
  fs::path dir_;
  AppStatePtr st_;
};

// Valid arguments for every command, as the page sends them; whether it runs
// on the caller's thread and whether the PIN lock refuses it.
struct CommandCase {
  std::string name;
  std::string args;
  bool sync;
  bool gated;
};

const std::vector<CommandCase> all_commands = {
    {"login", R"({"server":"desk.example.test","username":"a@b.test","password":"pw","trust":null,"workspace":null})", false, false},
    {"logout", R"({"discardPending":false})", false, false},
    {"get_status", "{}", true, false},
    {"get_bootstrap", "{}", true, false},
    {"get_last_login", "{}", true, false},
    {"query", R"({"key":"rooms","spec":{}})", true, true},
    {"perform", R"({"action":"room.clean","body":{},"label":null,"patches":[],"baseRows":[]})", true, true},
    {"sync_now", "{}", true, false},
    {"outbox_list", "{}", true, true},
    {"outbox_retry", R"({"id":3})", true, true},
    {"outbox_discard", R"({"id":3})", true, true},
    {"resolve_ref", R"({"local":"local:1"})", true, false},
    {"open_web", R"({"path":"/admin"})", true, false},
    {"open_web_signed", R"({"page":"billing"})", false, true},
    {"doc_fetch", R"({"kind":"invoice","params":{"id":1}})", false, true},
    {"doc_save", R"({"kind":"invoice","params":{"id":1},"open":true})", false, true},
    {"doc_email", R"({"kind":"invoice","params":{"id":1},"to":null,"note":null})", false, true},
    {"media_get", R"({"kind":"voicemail","id":4})", false, true},
    {"media_prune", R"({"kind":"voicemail","id":4})", true, false},
    {"meeting_roster", R"({"extension":"800"})", false, true},
    {"sip_relay", R"({"upstream":"https://not-a-websocket.test"})", false, false},
    {"show_window", "{}", true, false},
    {"print_page", "{}", true, false},
    {"pin_status", "{}", true, false},
    {"pin_set", R"({"pin":"1234"})", true, true},
    {"pin_clear", R"({"current":"1234"})", true, true},
    {"pin_lock", "{}", true, false},
    {"pin_unlock", R"({"pin":"1234"})", true, false},
    {"pin_minutes", R"({"minutes":10})", true, false},
    {"update_check", "{}", false, false},
    {"update_install", "{}", false, false},
};

TEST_F(DispatchTest, EveryCommandIsKnownAndRunsWhereTheTableSays) {
  ASSERT_EQ(all_commands.size(), 31u);
  for (const auto& c : all_commands) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(is_command(c.name));
    EXPECT_EQ(is_sync_command(c.name), c.sync);
    Outcome o = call(c.name, c.args);
    EXPECT_EQ(o.calls, 1);
    // Synchronous commands answer on the calling thread before dispatch
    // returns; asynchronous ones on a worker of the core's pool.
    if (c.sync)
      EXPECT_EQ(o.thread, std::this_thread::get_id());
    else
      EXPECT_NE(o.thread, std::this_thread::get_id());
    EXPECT_NE(o.answer.text.rfind("invalid args", 0), 0u) << o.answer.text;
  }
}

TEST_F(DispatchTest, ThePinLockRefusesExactlyTheGatedCommands) {
  for (const auto& c : all_commands) {
    SCOPED_TRACE(c.name);
    // Ungated commands may take the lock off (a sign-out does): lock again for each.
    st_->pin_locked.with([](bool& locked) { locked = true; });
    Outcome o = call(c.name, c.args);
    if (c.gated) {
      EXPECT_EQ(o.answer.kind, Answer::Kind::error);
      EXPECT_EQ(o.answer.text, "locked");
    } else {
      EXPECT_NE(o.answer.text, "locked");
    }
  }
  // Decoding comes first: a bad argument is reported even while locked.
  st_->pin_locked.with([](bool& locked) { locked = true; });
  EXPECT_EQ(error_of("outbox_retry", R"({"id":"5"})").rfind("invalid args `id` for command `outbox_retry`: ", 0), 0u);
  // An ungated command still does its work.
  Outcome status = call("get_status");
  EXPECT_EQ(status.answer.kind, Answer::Kind::json);
}

TEST_F(DispatchTest, NamesThatAreAlmostCommandsAreUnknown) {
  const std::vector<std::string> names = {
      "Get_status", "GET_STATUS", "get_status ", " get_status", "get_statuss", "get_statu", "get-status",
      "sync_now\n", "", "logi", "update_installs", "update_install_", "query\t", "pin_Lock",
      std::string("perform\0", 8), "a_command_name_that_is_long",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_command(name));
    // invoke_handler leaves the call to the bridge, unanswered and intact.
    bool answered = false;
    CommandCall c{name, "{}", {}, [&](Answer) { answered = true; }};
    EXPECT_FALSE(invoke_handler(st_, c));
    EXPECT_FALSE(answered);
    EXPECT_EQ(c.command, name);
    ASSERT_TRUE(c.respond);
    // dispatch_command gives the bridge's answer.
    Outcome o = call(name);
    EXPECT_EQ(o.answer.kind, Answer::Kind::error);
    EXPECT_EQ(o.answer.text, "Command " + name + " not found");
  }
}

// A case proceeds when its answer is not an argument error (the body ran,
// which for commands still to come means "not available yet").
struct DecodeCase {
  std::string command;
  std::string args;
  std::string error;  // empty: proceeds; otherwise the exact text, or a prefix ending in ": "
};

std::string missing(const std::string& key, const std::string& command) {
  return "invalid args `" + key + "` for command `" + command + "`: command " + command +
         " missing required key " + key;
}
std::string bad(const std::string& key, const std::string& command) {
  return "invalid args `" + key + "` for command `" + command + "`: ";
}

// `depth` arrays, one inside the other.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
constexpr const char* too_deep = "the arguments are nested too deeply";

TEST_F(DispatchTest, ArgumentsDecodeByExactKeyAndKind) {
  const std::vector<DecodeCase> cases = {
      // body: a JSON value; missing is refused, null proceeds.
      {"perform", R"({"action":"a.b"})", missing("body", "perform")},
      {"perform", R"({"action":"a.b","body":null})", ""},
      {"perform", R"({"action":"a.b","body":{"x":[1,2]}})", ""},
      {"perform", R"({"action":"a.b","Body":{}})", missing("body", "perform")},
      // the first bad argument in table order is the one named
      {"perform", R"({})", missing("action", "perform")},
      {"perform", R"({"action":7})", bad("action", "perform") + "expected a string, found the number 7"},
      {"perform", R"({"action":null,"body":1})", bad("action", "perform") + "expected a string, found null"},
      // optional text and optional lists: missing or null are absent
      {"perform", R"({"action":"a.b","body":1,"label":null,"patches":null,"baseRows":null})", ""},
      {"perform", R"({"action":"a.b","body":1,"label":5})", bad("label", "perform")},
      {"perform", R"({"action":"a.b","body":1,"patches":{}})", bad("patches", "perform")},
      {"perform", R"({"action":"a.b","body":1,"baseRows":"[]"})", bad("baseRows", "perform")},
      {"perform", R"({"action":"a.b","body":1,"base_rows":5})", ""},  // an unknown key is ignored
      // integer: a JSON integer in the signed 64-bit range
      {"outbox_retry", R"({"id":5})", ""},
      {"outbox_retry", R"({"id":-9223372036854775808})", ""},
      {"outbox_retry", R"({"id":9223372036854775807})", ""},
      {"outbox_retry", R"({"id":5.0})", ""},  // the bridge's JSON may write integers so
      {"outbox_retry", R"({"id":1.5})", bad("id", "outbox_retry") + "expected an integer, found the number 1.5"},
      {"outbox_retry", R"({"id":"5"})", bad("id", "outbox_retry") + "expected an integer, found a string"},
      {"outbox_retry", R"({"id":9223372036854775808})", bad("id", "outbox_retry")},
      {"outbox_retry", R"({"id":-9223372036854775809})", bad("id", "outbox_retry")},
      {"outbox_retry", R"({"id":1e300})", bad("id", "outbox_retry")},
      {"outbox_retry", R"({"id":true})", bad("id", "outbox_retry")},
      {"outbox_retry", R"({"id":null})", bad("id", "outbox_retry")},
      {"outbox_retry", R"({})", missing("id", "outbox_retry")},
      {"outbox_discard", R"({"ID":5})", missing("id", "outbox_discard")},
      {"pin_minutes", R"({"minutes":[10]})", bad("minutes", "pin_minutes")},
      // boolean
      {"logout", R"({})", missing("discardPending", "logout")},
      {"logout", R"({"discardpending":true})", missing("discardPending", "logout")},
      {"logout", R"({"discardPending":"false"})", bad("discardPending", "logout") + "expected a boolean, found a string"},
      {"logout", R"({"discardPending":0})", bad("discardPending", "logout")},
      {"logout", R"({"discardPending":null})", bad("discardPending", "logout")},
      {"logout", R"({"discardPending":true})", ""},
      {"doc_save", R"({"kind":"invoice","params":{}})", missing("open", "doc_save")},
      // JSON object
      {"doc_fetch", R"({"kind":"invoice","params":{}})", ""},
      {"doc_fetch", R"({"kind":"invoice","params":[]})", bad("params", "doc_fetch")},
      {"doc_fetch", R"({"kind":"invoice","params":null})", bad("params", "doc_fetch")},
      {"doc_fetch", R"({"kind":"invoice"})", missing("params", "doc_fetch")},
      // text and optional text
      {"login", R"({"server":"s","username":"u","password":"p"})", ""},
      {"login", R"({"server":"s","username":"u"})", missing("password", "login")},
      {"login", R"({"server":"s","username":"u","password":"p","trust":5})", bad("trust", "login")},
      {"pin_set", R"({"pin":"1234","current":null})", ""},
      {"pin_clear", R"({"current":null})", bad("current", "pin_clear")},
      {"sip_relay", R"({})", missing("upstream", "sip_relay")},
      {"query", R"({"key":"rooms"})", missing("spec", "query")},
      {"query", R"({"key":"rooms","spec":null})", ""},
      // optional integer
      {"media_prune", R"({})", ""},
      {"media_prune", R"({"kind":null,"id":null})", ""},
      {"media_prune", R"({"kind":"voicemail","id":"3"})", bad("id", "media_prune")},
      {"media_get", R"({"kind":"voicemail","id":2.5})", bad("id", "media_get")},
      // an argument object that is not one refuses every command that takes
      // arguments (an all-optional command must not run as if given none)
      {"media_prune", "not json", bad("kind", "media_prune") + "the arguments are not a JSON object"},
      {"media_prune", "[1,2]", bad("kind", "media_prune") + "the arguments are not a JSON object"},
      {"outbox_retry", "\"5\"", bad("id", "outbox_retry") + "the arguments are not a JSON object"},
      {"doc_email", R"({"kind":"invoice","params":{})", bad("kind", "doc_email")},
      // no object at all reads as an empty one; commands without arguments ignore theirs
      {"media_prune", "", ""},
      {"media_prune", "null", ""},
      {"get_status", "not json", ""},
      {"outbox_list", "[]", ""},
      // Nesting: copying or writing a value 100,000 deep would overflow the
      // stack, and a queued body that deep would break every push after it.
      // The argument object itself is the first of the 512 levels allowed.
      {"perform", R"({"action":"a.b","body":)" + nested(100000) + "}", bad("action", "perform") + too_deep},
      {"perform", R"({"action":"a.b","body":)" + nested(512) + "}", bad("action", "perform") + too_deep},
      {"perform", R"({"action":"a.b","body":)" + nested(511) + "}", ""},
      {"perform", R"({"action":"a.b","body":")" + std::string(100000, '[') + R"("})", ""},  // brackets in a text
      {"query", R"({"key":"rooms","spec":{"where":)" + nested(100000) + "}}", bad("key", "query") + too_deep},
      {"doc_fetch", R"({"kind":"invoice","params":{"a":)" + nested(100000) + "}}", bad("kind", "doc_fetch") + too_deep},
      {"get_status", nested(100000), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.substr(0, 80));
    Outcome o = call(c.command, c.args);
    ASSERT_EQ(o.calls, 1);
    // Decoding alone (the fuzz target's way in) refuses exactly the same.
    std::optional<std::string> decoded = decode_command_args(c.command, c.args);
    if (c.error.empty()) EXPECT_EQ(decoded, std::nullopt);
    else EXPECT_EQ(decoded, o.answer.text);
    if (c.error.empty()) {
      EXPECT_NE(o.answer.text.rfind("invalid args", 0), 0u) << o.answer.text;
    } else if (c.error.ends_with(": ")) {
      EXPECT_EQ(o.answer.kind, Answer::Kind::error);
      EXPECT_EQ(o.answer.text.rfind(c.error, 0), 0u) << o.answer.text;
      EXPECT_GT(o.answer.text.size(), c.error.size()) << "no reason given";
    } else {
      EXPECT_EQ(o.answer.kind, Answer::Kind::error);
      EXPECT_EQ(o.answer.text, c.error);
    }
  }
  // Nothing of a refused call was queued, and the program carries on.
  EXPECT_EQ(call("outbox_list").answer.text, "[]");
}

// Every command, with or without arguments, decodes without a state and
// without running its body.
TEST(DecodeCommandArgs, CoversEveryCommandWithoutRunningIt) {
  for (const auto& c : all_commands) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_command_args(c.name, c.args), std::nullopt);
    // Commands that take arguments refuse text that is not an object.
    std::optional<std::string> broken = decode_command_args(c.name, "[");
    EXPECT_EQ(broken.has_value(), c.args != "{}") << broken.value_or("");
  }
  EXPECT_EQ(decode_command_args("no_such_command", "{}"), "Command no_such_command not found");
}

TEST_F(DispatchTest, CommandsWithoutStateAnswerInsteadOfCrashing) {
  for (const std::string name : {"get_status", "logout", "show_window"}) {
    SCOPED_TRACE(name);
    std::optional<Answer> got;
    CommandCall c{name, R"({"discardPending":true})", {}, [&](Answer a) { got = std::move(a); }};
    EXPECT_TRUE(invoke_handler(nullptr, c));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, Answer::Kind::error);
  }
}

#if DORMELUX_HAVE_SIPWS
// The relay's own refusal reaches the page unchanged (no relay is started).
TEST_F(DispatchTest, SipRelayPassesTheRelaysAnswerThrough) {
  for (const std::string upstream : {"https://sip.example.test/ws", ""}) {
    SCOPED_TRACE(upstream);
    EXPECT_EQ(error_of("sip_relay", nlohmann::json{{"upstream", upstream}}.dump()),
              "softphone WebSocket URL is not ws:// or wss://");
  }
}
#endif

// The inline commands, on the real store.

TEST_F(DispatchTest, GetStatusCountsTheOutboxAfreshWithoutTouchingTheRecord) {
  EXPECT_EQ(without_seq(call("get_status").answer.text),
            R"({"state":"signed_out","message":"","server":"https://desk.example.test","last_sync":17,"pending":0,"attention":0})");
  sql("INSERT INTO _outbox(op_uuid,action,body,state,created_at,updated_at) VALUES"
      "('u1','a','{}','pending',1,1),('u2','a','{}','sending',1,1),('u3','a','{}','pending',1,1),"
      "('u4','a','{}','rejected',1,1),('u5','a','{}','conflict',1,1)");
  Outcome o = call("get_status");
  EXPECT_EQ(o.answer.kind, Answer::Kind::json);
  EXPECT_EQ(without_seq(o.answer.text),
            R"({"state":"signed_out","message":"","server":"https://desk.example.test","last_sync":17,"pending":3,"attention":2})");
  // The shared record keeps its own counts, and nothing is emitted.
  Status kept = st_->status.copy();
  EXPECT_EQ(kept.pending, 0);
  EXPECT_EQ(kept.attention, 0);
  EXPECT_EQ(events_.attempts(), 0u);
}

TEST_F(DispatchTest, GetBootstrapAnswersTheStoredObjectOrNull) {
  EXPECT_EQ(call("get_bootstrap").answer.text, "null");  // before the first sign-in

  const std::string stored = R"({"user":{"id":7,"name":"Zoë"},"tables":[{"key":"rooms"}],"actions":{"a.b":true}})";
  meta("bootstrap", stored);
  Outcome o = call("get_bootstrap");
  EXPECT_EQ(o.answer.kind, Answer::Kind::json);
  EXPECT_EQ(nlohmann::json::parse(o.answer.text), nlohmann::json::parse(stored));

  for (const std::string damaged : {"{\"user\":", "", "not json", "{\"a\":1} trailing"}) {
    SCOPED_TRACE(damaged);
    meta("bootstrap", damaged);
    Outcome d = call("get_bootstrap");
    EXPECT_EQ(d.answer.kind, Answer::Kind::json);
    EXPECT_EQ(d.answer.text, "null");
  }

  meta("bootstrap", stored);
  ASSERT_TRUE(st_->db.with([](Store& db) { return wipe_store(db); }));  // as sign-out does
  EXPECT_EQ(call("get_bootstrap").answer.text, "null");
}

TEST_F(DispatchTest, GetLastLoginAnswersServerAndUsernameInOrder) {
  EXPECT_EQ(call("get_last_login").answer.text, R"({"server":null,"username":null})");
  meta("server", "https://desk.example.test");
  EXPECT_EQ(call("get_last_login").answer.text, R"({"server":"https://desk.example.test","username":null})");
  meta("username", "night \"desk\"\\Zoë");
  Outcome o = call("get_last_login");
  EXPECT_EQ(o.answer.kind, Answer::Kind::json);
  EXPECT_EQ(o.answer.text.rfind(R"({"server":)", 0), 0u);  // key order kept
  auto parsed = nlohmann::json::parse(o.answer.text);
  EXPECT_EQ(parsed["server"], "https://desk.example.test");
  EXPECT_EQ(parsed["username"], "night \"desk\"\\Zoë");
}

TEST_F(DispatchTest, SyncNowLeavesOneWakePermitWithOrWithoutASession) {
  EXPECT_FALSE(st_->wake.try_take());
  EXPECT_EQ(call("sync_now").answer.text, "null");
  EXPECT_EQ(call("sync_now").answer.text, "null");
  EXPECT_TRUE(st_->wake.try_take());
  EXPECT_FALSE(st_->wake.try_take());  // the second signal was folded into the first
  EXPECT_EQ(events_.attempts(), 0u);
}

}  // namespace
}  // namespace dlx
