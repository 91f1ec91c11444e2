// While the PIN lock is on, exactly the thirteen data commands answer
// "locked" and touch nothing: not the store, not the server, no event. The
// state is signed in to our desk server, so a command that slipped past the
// gate would show up in the server's log.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "signin/signin_fixture.hpp"

namespace dlx::test {
namespace {

struct CommandCase {
  std::string name;
  json args;
  bool gated;
};

class Gate : public SigninFixture {};

TEST_F(Gate, WhileLockedExactlyTheGatedCommandsAnswerLockedAndTouchNothing) {
  auto& server = start_server();
  ASSERT_EQ(call("login", login_args(server.http_base())).kind, Answer::Kind::json);
  add_account_data(1);  // a pending change also keeps logout from wiping
  ASSERT_TRUE(ok("pin_set", {{"pin", "1234"}}).is_null());

  const std::vector<CommandCase> commands = {
      {"login", login_args(server.http_base(), "desk@example.test", "wrong"), false},
      {"logout", {{"discardPending", false}}, false},
      {"get_status", json::object(), false},
      {"get_bootstrap", json::object(), false},
      {"get_last_login", json::object(), false},
      {"query", {{"key", "rooms"}, {"spec", json::object()}}, true},
      {"perform", {{"action", "room.status"}, {"body", {{"id", 101}}}, {"label", "Room 101 clean"},
                   {"patches", json::parse(R"([{"key":"rooms","row_id":"101","values":{"status":"dirty"}}])")},
                   {"baseRows", json::parse(R"([["rooms","101"]])")}},
       true},
      {"sync_now", json::object(), false},
      {"outbox_list", json::object(), true},
      {"outbox_retry", {{"id", 1}}, true},
      {"outbox_discard", {{"id", 1}}, true},
      {"resolve_ref", {{"local", "local:1"}}, false},
      {"open_web", {{"path", "/admin"}}, false},
      {"open_web_signed", {{"page", "billing"}}, true},
      {"doc_fetch", {{"kind", "invoice"}, {"params", {{"id", 1}}}}, true},
      {"doc_save", {{"kind", "invoice"}, {"params", {{"id", 1}}}, {"open", false}}, true},
      {"doc_email", {{"kind", "invoice"}, {"params", {{"id", 1}}}, {"to", "guest@example.test"}}, true},
      {"media_get", {{"kind", "voicemail"}, {"id", 4}}, true},
      {"media_prune", {{"kind", "voicemail"}, {"id", 4}}, false},
      {"meeting_roster", {{"extension", "800"}}, true},
      {"sip_relay", {{"upstream", "https://not-a-websocket.test"}}, false},
      {"show_window", json::object(), false},
      {"print_page", json::object(), false},
      {"pin_status", json::object(), false},
      {"pin_set", {{"pin", "5678"}, {"current", "1234"}}, true},
      {"pin_clear", {{"current", "1234"}}, true},
      {"pin_lock", json::object(), false},
      {"pin_unlock", {{"pin", "0000"}}, false},
      {"pin_minutes", {{"minutes", 10}}, false},
      {"update_check", json::object(), false},
      {"update_install", json::object(), false},
  };
  ASSERT_EQ(commands.size(), 31u);
  std::set<std::string> gated;
  for (const auto& c : commands)
    if (c.gated) gated.insert(c.name);
  EXPECT_EQ(gated, (std::set<std::string>{"query", "perform", "outbox_list", "outbox_retry", "outbox_discard",
                                          "pin_set", "pin_clear", "doc_fetch", "doc_save", "doc_email",
                                          "open_web_signed", "meeting_roster", "media_get"}));

  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(is_command(c.name));
    // Some ungated commands lift the lock or sign out; every call starts locked and signed in.
    st_->pin_locked.with([](bool& on) { on = true; });
    const json before = everything();
    const auto session = st_->session.copy();
    ASSERT_TRUE(session);
    events_.clear();
    server.control("clear-log");

    Answer a = call(c.name, c.args);
    if (c.gated) {
      EXPECT_EQ(a.kind, Answer::Kind::error);
      EXPECT_EQ(a.text, "locked");
      EXPECT_EQ(everything(), before);
      EXPECT_TRUE(events_.events().empty());
      EXPECT_TRUE(server.requests().empty());
      EXPECT_EQ(st_->session.copy(), session);
      EXPECT_TRUE(st_->pin_locked.copy());
    } else {
      EXPECT_NE(a.text, "locked");
    }
    if (!st_->session.copy()) ASSERT_EQ(call("login", login_args(server.http_base())).kind, Answer::Kind::json);
  }

  // Lifted, the same calls go through.
  st_->pin_locked.with([](bool& on) { on = false; });
  for (const auto& c : commands)
    if (c.gated) EXPECT_NE(call(c.name, c.args).text, "locked") << c.name;
}

}  // namespace
}  // namespace dlx::test
