// A sign-in that hands the store to another account: it never deletes
// changes that have not reached the server unasked, and no write of the old
// account's sync run lands in the new account's store. Against our desk
// server on loopback with the real store and the real sync engine.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <atomic>
#include <functional>
#include <thread>

#include "signin/signin_fixture.hpp"
#include "sync/sync.hpp"

namespace dlx::test {
namespace {

using AccountChange = SigninFixture;

bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST_F(AccountChange, UnsentChangesHoldBackASignInToAnotherAccount) {
  auto& server = start_server();
  const std::string base = server.http_base();
  json other = login_args(base, "multi@example.test");
  other["workspace"] = "north";
  struct Case {
    std::string name;
    std::vector<std::string> outbox;  // states of the queued changes
    std::string refusal;              // empty: the sign-in goes through
  };
  const std::string refused = " change(s) were refused by the server and are still on this PC.";
  const std::vector<Case> cases = {
      {"one waiting", {"pending"}, "1 change(s) have not reached the server yet."},
      {"one refused", {"rejected"}, "1" + refused},
      {"two refused", {"rejected", "conflict"}, "2" + refused},
      {"waiting, sending and refused", {"pending", "sending", "conflict"},
       "2 change(s) have not reached the server yet. 1" + refused},
      {"nothing queued", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ok("logout", {{"discardPending", true}}).is_null());
    ok("login", login_args(base));
    add_account_data(0);
    for (const auto& state : c.outbox) enqueue(state);
    const std::optional<Session> session = st_->session.copy();
    const Status status = st_->status.copy();
    const json before = everything();
    events_.clear();

    if (!c.refusal.empty()) {
      // Refused twice, as a user who cancels and tries again: the tokens
      // handed out for these attempts are given back, the session's own
      // token is not.
      const json live_before = server.control("state")["tokens"];
      server.control("clear-log");
      for (int attempt = 0; attempt < 2; ++attempt) EXPECT_EQ(error("login", other), c.refusal);
      EXPECT_EQ(server.control("state")["tokens"], live_before);
      auto revoked = requests_to(server, "logout");
      ASSERT_EQ(revoked.size(), 2u);
      EXPECT_NE(revoked[0]["headers"]["authorization"], revoked[1]["headers"]["authorization"]);
      for (const auto& r : revoked) EXPECT_NE(r["headers"]["authorization"], "Bearer " + session->token);
      EXPECT_EQ(everything(), before);
      EXPECT_EQ(st_->session.copy(), session);
      EXPECT_EQ(st_->status.copy(), status);
      EXPECT_TRUE(events_.events().empty());
      // Told to, it discards them.
      json discarding = other;
      discarding["discardPending"] = true;
      ASSERT_EQ(call("login", discarding).kind, Answer::Kind::json);
    } else {
      ASSERT_EQ(call("login", other).kind, Answer::Kind::json);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM _outbox"), 0);
    EXPECT_EQ(meta("domain"), "north");
  }

  // The same account keeps its queued changes and needs no leave.
  ASSERT_TRUE(ok("logout", {{"discardPending", true}}).is_null());
  ok("login", login_args(base));
  add_account_data(2);
  ok("login", login_args(base));
  EXPECT_EQ(count("SELECT COUNT(*) FROM _outbox"), 2);
}

// The old account's run has its change-feed answer held by the server; the
// answer is let go only once the new sign-in has wiped the store, before the
// sign-in wakes anything. Nothing of it may reach the new account's store.
TEST_F(AccountChange, AnOldSyncRunWritesNothingAfterTheWipe) {
  auto& old_server = start_server();
  auto& new_server = start_server();
  ok("login", login_args(old_server.http_base()));
  const Session old_session = *st_->session.copy();
  old_server.control("script", {{"path", "/desk/v1/changes"}, {"hold", "feed"}, {"times", 1},
                                {"body", {{"ok", true}, {"cursor", 987654}}}});
  auto old_run = boost::asio::co_spawn(pool_, run_session(st_, old_session), boost::asio::use_future);
  ASSERT_TRUE(wait_until([&] { return old_server.control("state")["held"] == json::array({"feed"}); }));
  ASSERT_EQ(meta("cursor"), "0") << "the old run seeded its cursor before its feed wait";

  // reset_pin_fails emits "lock" after the wipe and the new session are in
  // place: there the held answer goes, and the old run is left to finish.
  // The hook only lets the answer go: waiting there would hold up the
  // sign-in's own thread, which the old run may need to go on.
  std::atomic<bool> released = false;
  events_.set_on_emit([&](const RecordedEvent& e) {
    if (e.event != "lock" || released.exchange(true)) return;
    old_server.control("release", {{"hold", "feed"}});
  });
  ok("login", login_args(new_server.http_base()));
  events_.set_on_emit(nullptr);
  ASSERT_TRUE(released);
  ASSERT_EQ(old_run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  SyncResult ended = old_run.get();
  EXPECT_TRUE(ended) << "a run whose store moved on ends as no longer current";

  json m = all_meta();
  EXPECT_FALSE(m.contains("cursor")) << m.dump();
  EXPECT_FALSE(m.contains("last_sync")) << m.dump();
  EXPECT_EQ(m["server"], new_server.http_base());
  EXPECT_EQ(count("SELECT COUNT(*) FROM _tables"), 0);
}

// The certificate question is asked only for a certificate this sign-in met:
// a refusal recorded at another port of the same host is no reason to ask.
TEST_F(AccountChange, TheCertificateQuestionIsOnlyForTheCertificateMet) {
  const auto& certs = test_certs();
  auto& untrusted = start_tls_server(false);
  auto& plain = start_server();
  EXPECT_EQ(error("login", login_args("127.0.0.1:" + std::to_string(untrusted.port()))),
            "untrusted_cert:127.0.0.1:" + certs.self_fingerprint);

  // The plain server on another port: its https probe fails without any
  // certificate, and trusting the old fingerprint changes nothing about that.
  const std::string address = "127.0.0.1:" + std::to_string(plain.port());
  EXPECT_EQ(error("login", login_args(address)), "insecure_http:127.0.0.1");
  json trusting = login_args(address);
  trusting["trust"] = certs.self_fingerprint;
  EXPECT_EQ(error("login", trusting), "insecure_http:127.0.0.1");
  std::string down = error("login", login_args("https://" + address));
  EXPECT_EQ(down.rfind("Could not reach the server (", 0), 0u) << down;

  // A certificate swapped since the last question is asked about as it is now.
  untrusted.control("cert", {{"cert_file", certs.other_cert.string()}, {"key_file", certs.other_key.string()}});
  EXPECT_EQ(error("login", login_args("127.0.0.1:" + std::to_string(untrusted.port()))),
            "untrusted_cert:127.0.0.1:" + certs.other_fingerprint);
}

}  // namespace
}  // namespace dlx::test
