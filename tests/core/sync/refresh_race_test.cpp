// A token refresh whose answer comes back only after the user has signed out,
// or signed in to another account: the renewed token belongs to a run that
// is over, and must neither sign the old account in again nor pair with the
// new account's store. Real sign-in and sign-out commands, the real store and
// sync engine, and our desk server holding the refresh answer.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <functional>
#include <thread>

#include "signin/signin_fixture.hpp"
#include "sync/sync.hpp"

namespace dlx::test {
namespace {

class RefreshRace : public SigninFixture {
 protected:
  static bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 12000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  }

  // Signs in with a token that is due for renewal, and starts a sync run
  // whose refresh answer the server holds back.
  void start_run_with_held_refresh(DeskServer& server) {
    server.control("token-lifetime", {{"seconds", 86400}});
    ok("login", login_args(server.http_base()));
    first_ = *st_->session.copy();
    server.control("script", {{"method", "POST"}, {"path", "/desk/v1/refresh"}, {"hold", "refresh"}, {"times", 1},
                              {"body", {{"ok", true}, {"token", "renewed-token-of-the-first-account"}}}});
    run_ = boost::asio::co_spawn(pool_, run_session(st_, first_), boost::asio::use_future);
    ASSERT_TRUE(wait_until([&] { return server.control("state")["held"] == json::array({"refresh"}); }));
  }

  // Lets the held answer go and waits for the run to end.
  void release_and_finish(DeskServer& server) {
    server.control("release", {{"hold", "refresh"}});
    ASSERT_EQ(run_.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    SyncResult ended = run_.get();
    EXPECT_TRUE(ended) << "a run that is no longer current ends with success";
  }

  std::optional<std::string> stored_session() { return credentials_.get(credential_service, session_credential_user); }

  Session first_;
  std::future<SyncResult> run_;
};

TEST_F(RefreshRace, ASignOutDuringTheRefreshStaysSignedOut) {
  auto& server = start_server();
  start_run_with_held_refresh(server);
  ASSERT_TRUE(ok("logout", {{"discardPending", true}}).is_null());
  release_and_finish(server);

  EXPECT_FALSE(st_->session.copy().has_value());
  EXPECT_FALSE(stored_session().has_value()) << "the next start would sign the user in again";
  EXPECT_EQ(st_->status.copy().state, "signed_out");
  EXPECT_EQ(requests_to(server, "bootstrap").size(), 1u) << "the run did not go on";
  json m = all_meta();
  EXPECT_FALSE(m.contains("bootstrap")) << m.dump();
}

TEST_F(RefreshRace, ASignInToAnotherAccountDuringTheRefreshKeepsTheAccountsApart) {
  auto& first = start_server();
  auto& second = start_server();
  start_run_with_held_refresh(first);

  ok("login", login_args(second.http_base()));
  const Session other = *st_->session.copy();
  ASSERT_NE(other.server, first_.server);
  add_account_data(1);  // the second account's rows and a change of its own
  const json before = everything();
  events_.clear();
  release_and_finish(first);

  EXPECT_EQ(st_->session.copy(), other);
  EXPECT_EQ(stored_session(), session_to_json(other));
  // Nothing of the first account reached the second's store, and the
  // second's change did not go to the first account's server.
  EXPECT_EQ(everything(), before);
  EXPECT_TRUE(requests_to(first, "ops").empty());
  EXPECT_EQ(requests_to(first, "bootstrap").size(), 1u);
  EXPECT_EQ(events_.count("status"), 0u) << "a run that has ended publishes no status";
}

}  // namespace
}  // namespace dlx::test
