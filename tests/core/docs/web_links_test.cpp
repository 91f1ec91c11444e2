// Web-console links, signed links, the reference lookup and the window
// commands, with the shell's opener and window played by recording fakes.
#include "docs/docs_fixture.hpp"

namespace dlx::test {
namespace {

// Adds nothing to the fixture. The recorded addresses and counts pile up within a test, so the
// tests compare against a size taken earlier or look at the last entry.
class WebLinksTest : public DocsFixture {};

// Goes through three states in order: no server known, a server kept in `_meta` with no session,
// and a live session. The order matters, because the kept server must be tried before a session
// exists to override it.
TEST_F(WebLinksTest, OpenWebJoinsTheServerAndThePath) {
  EXPECT_EQ(error_of("open_web", {{"path", "/login"}}), "Sign in first, so Dormelux knows your server.");
  meta("server", "https://kept.example.test");  // what a sign-out keeps
  struct Case {
    std::string path, url;
  };
  // A path with or without its leading slash gives exactly one slash after the server, and both ""
  // and "/" give the root. A `%20` already present stays as it is; encoding it again would give
  // `%2520`.
  const std::vector<Case> cases = {
      {"login", "https://kept.example.test/login"},
      {"/admin/users", "https://kept.example.test/admin/users"},
      {"", "https://kept.example.test/"},
      {"/", "https://kept.example.test/"},
      // As typed; only a blank, which no address may hold, is encoded.
      {"a b/\xC3\xA9t\xC3\xA9?q=1", "https://kept.example.test/a%20b/\xC3\xA9t\xC3\xA9?q=1"},
      {"/admin/x y", "https://kept.example.test/admin/x%20y"},
      {"/x%20y", "https://kept.example.test/x%20y"},
      {"/x?next=/y", "https://kept.example.test/x?next=/y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The answer and the address handed to the opener must be the same text, so both are compared.
    EXPECT_EQ(json_of("open_web", {{"path", c.path}}), c.url);
    EXPECT_EQ(opener_->urls().back(), c.url);
  }
  std::size_t opened = opener_->urls().size();
  // A leading slash is not enough: `//evil.example/x` on its own names another host. A full
  // address inside the query is refused too, while `/x?next=/y` above passes.
  for (const std::string path : {"//evil.example/x", "/x?next=https://evil.example", "javascript://x", "https://a"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(error_of("open_web", {{"path", path}}), "bad path");
  }
  EXPECT_EQ(opener_->urls().size(), opened);

  // Signed in, the session's server wins; the PIN lock does not matter.
  Session s = sign_in();
  // Setting the flag directly needs no PIN in the store.
  st_->pin_locked.with([](bool& locked) { locked = true; });
  EXPECT_EQ(json_of("open_web", {{"path", "login"}}), s.server + "/login");
  opener_->fail_with("no browser");
  EXPECT_EQ(error_of("open_web", {{"path", "login"}}), "no browser");
  EXPECT_TRUE(server_.requests().size() == 1u);  // only the sign-in; open_web never asks the server
}

TEST_F(WebLinksTest, SignedLinksComeFromTheServer) {
  meta("server", "https://kept.example.test");
  // A kept server is enough for `open_web` but not here: a signed link needs a session.
  EXPECT_EQ(error_of("open_web_signed", {{"page", "expert-setup"}}), "Sign in first.");
  Session s = sign_in();
  // Drops the sign-in from the log, so the empty log after the loop shows that a bad page name is
  // refused before any request goes out.
  server_.control("clear-log");
  for (const std::string page : {"", "Expert", "setup2", "a_b", "a/b", "x y"}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(error_of("open_web_signed", {{"page", page}}), "bad page");
  }
  EXPECT_TRUE(server_.requests().empty());

  nlohmann::json link = json_of("open_web_signed", {{"page", "expert-setup"}});
  ASSERT_TRUE(link.is_string());
  EXPECT_TRUE(link.get<std::string>().starts_with(s.server + "/console/expert-setup?sig=")) << link;
  // Comparing the whole list also shows that the refused calls above opened nothing.
  EXPECT_EQ(opener_->urls(), std::vector<std::string>{link.get<std::string>()});
  auto seen = requests_to("/desk/v1/web-link");
  ASSERT_EQ(seen.size(), 1u);
  // The body is compared whole: it carries the page and nothing else, and the token travels in the
  // header.
  EXPECT_EQ(nlohmann::json::parse(seen[0]["body"].get<std::string>()), (nlohmann::json{{"page", "expert-setup"}}));
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer " + s.token);
}

TEST_F(WebLinksTest, OnlyWebAddressesFromTheServerAreOpened) {
  sign_in();
  struct Case {
    nlohmann::json url;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"https://console.example.test/x", true},
      {"http://console.example.test/x", true},
      {"HTTPS://console.example.test/x", false},
      {"ftp://console.example.test/x", false},
      {"httpx://console.example.test/x", false},
      {"http:evil", false},
      {"https:/one-slash", false},
      {"file:///etc/passwd", false},
      {"http", false},
      {5, false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.dump());
    script({{"path", "/desk/v1/web-link"}, {"times", 1}, {"body", {{"ok", true}, {"url", c.url}}}});
    // Accepted cases leave their addresses in the list, so a refusal is proved by an unchanged
    // size, not by an empty list.
    std::size_t before = opener_->urls().size();
    Answer a = call("open_web_signed", {{"page", "reports"}});
    if (c.opened) {
      ASSERT_EQ(a.kind, Answer::Kind::json) << a.text;
      EXPECT_EQ(nlohmann::json::parse(a.text), c.url);
      EXPECT_EQ(opener_->urls().back(), c.url.get<std::string>());
    } else {
      EXPECT_EQ(a.text, "no link from server");
      EXPECT_EQ(opener_->urls().size(), before);
    }
  }
  // A missing `url` is treated like a null one.
  script({{"path", "/desk/v1/web-link"}, {"times", 1}, {"body", {{"ok", true}}}});
  EXPECT_EQ(error_of("open_web_signed", {{"page", "reports"}}), "no link from server");
}

TEST_F(WebLinksTest, SignedLinkFailuresUseTheApiTexts) {
  Session s = sign_in();
  server_.control("expire-tokens");
  EXPECT_EQ(error_of("open_web_signed", {{"page", "reports"}}), "Your session has ended. Please sign in again.");
  EXPECT_EQ(session(), s);  // reported, not signed out
  sign_in_offline();
  // `rfind` with position 0 is a prefix test; the rest of the text is left open.
  EXPECT_EQ(error_of("open_web_signed", {{"page", "reports"}}).rfind("Could not reach the server", 0), 0u);
  st_->pin_locked.with([](bool& locked) { locked = true; });
  // "BAD" would otherwise answer "bad page", so "locked" shows that the gate comes before the
  // argument check.
  EXPECT_EQ(error_of("open_web_signed", {{"page", "BAD"}}), "locked");
  EXPECT_TRUE(opener_->urls().empty());
}

TEST_F(WebLinksTest, ResolveRefFindsTheServerIdentifier) {
  auto done = st_->db.with([](Store& db) {
    return db.exec("INSERT INTO _refmap(local,server,at) VALUES('local:aaaa','981',strftime('%s','now'))");
  });
  ASSERT_TRUE(done) << done.error().message;
  // The identifier comes back as a JSON string, and an unknown one as null rather than an error.
  EXPECT_EQ(json_of("resolve_ref", {{"local", "local:aaaa"}}), "981");
  EXPECT_EQ(json_of("resolve_ref", {{"local", "local:bbbb"}}), nullptr);
  // The key must be compared as one text. Pasted into the SQL, its OR would match the stored row
  // and answer "981".
  EXPECT_EQ(json_of("resolve_ref", {{"local", "local:aaaa' OR '1'='1"}}), nullptr);
  st_->pin_locked.with([](bool& locked) { locked = true; });
  EXPECT_EQ(json_of("resolve_ref", {{"local", "local:aaaa"}}), "981");
}

TEST_F(WebLinksTest, WindowCommandsGoToTheShell) {
  EXPECT_EQ(json_of("show_window", nlohmann::json::object()), nullptr);
  EXPECT_EQ(window_->shows.load(), 1);
  // A caller without a window port gets an answer, not a crash.
  AppHandle none{};
  EXPECT_EQ(call("show_window", nlohmann::json::object(), none).kind, Answer::Kind::error);
  EXPECT_EQ(call("print_page", nlohmann::json::object(), none).kind, Answer::Kind::error);
}

// print_page answers when printing has ended, not when it was asked for,
// and carries the shell's reason when nothing was printed.
TEST_F(WebLinksTest, PrintPageAnswersWhenPrintingHasEnded) {
  // No text stands for a finished print and answers JSON null; each text must come back unchanged
  // as the error.
  const std::vector<std::optional<std::string>> endings = {
      std::nullopt, "Printing was cancelled.", "The page could not be printed.", "A print is already under way."};
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.value_or("printed"));
    // A promise can be fulfilled once, so each ending gets its own.
    std::promise<Answer> answered;
    auto future = answered.get_future();
    dispatch_command(st_, CommandCall{"print_page", "{}", app_, [&answered](Answer a) { answered.set_value(std::move(a)); }});
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "answered before printing ended";
    ASSERT_TRUE(window_->end_print(ending));
    // A zero wait again: the answer must have arrived by the time `end_print` returns.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    Answer a = future.get();
    if (ending) {
      EXPECT_EQ(a.kind, Answer::Kind::error);
      EXPECT_EQ(a.text, *ending);
    } else {
      EXPECT_EQ(a.kind, Answer::Kind::json);
      EXPECT_EQ(a.text, "null");
    }
  }
  EXPECT_EQ(window_->prints.load(), 4);
}

}  // namespace
}  // namespace dlx::test
