// The HTTP client's own behaviour against the desk server: cancellation of a
// long poll, redirects with the bearer token and the request body, proxies
// from the environment, and the caps on what an answer may bring.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <thread>

#include "api/api.hpp"
#include "support/desk_server.hpp"

namespace dlx {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using nlohmann::json;

// Drives HttpClient directly, below the API layer except in the wake-up test, and checks results
// against the desk server's own request log. Requests complete through callbacks on io_, which
// makes progress only while run_until is running; a test starts a request, pumps the context until
// its condition holds, then asserts. Server behaviour is scripted through control before the
// request goes out. Tests that count log entries clear the log after logging in, as the login
// would otherwise be counted too.
class HttpClientTest : public ::testing::Test {
 protected:
  // Runs once, ahead of the first SetUp, so it takes effect before a client's TLS configuration is
  // built.
  static void SetUpTestSuite() { test::trust_test_ca(); }

  void SetUp() override {
    // Kept in a member so that a test can build a second client, with other limits, on the same
    // pins.
    pins_ = std::make_shared<PinStore>();
    http_ = *HttpClient::create({.tls = tls_client_config(pins_)}, io_.get_executor());
  }
  void TearDown() override { http_.reset(); }

  // Runs the io_context until `done` or the limit passes.
  template <typename Pred>
  void run_until(Pred done, std::chrono::milliseconds limit = 5000ms) {
    // The condition is looked at between slices of 5 ms, and restart() is needed because a context
    // that ran out of work stays stopped. Running out of time is not reported: a caller has to
    // check its condition again afterwards.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      io_.run_for(5ms);
      io_.restart();
    }
  }

  // One request on `client` (the fixture's by default), run to its end.
  HttpResult fetch(HttpRequest request, HttpClientPtr client = nullptr) {
    std::optional<HttpResult> result;
    (client ? client : http_)->request(std::move(request), [&](HttpResult r) { result = std::move(r); });
    // Longer than the default 5 seconds, to leave room for the request's own timeout of 20 or 60
    // seconds to be the one that ends it.
    run_until([&] { return result.has_value(); }, 60s);
    // A request that did not complete becomes an ordinary error, so callers need to check just one
    // thing.
    if (!result) return std::unexpected(HttpError{HttpErrorKind::Other, "no answer", {}, {}});
    return std::move(*result);
  }

  asio::io_context io_;
  PinStorePtr pins_;
  HttpClientPtr http_;
};

// The sync engine races the change-feed long poll against its wake notifier;
// here a timer stands in for the notifier.
TEST_F(HttpClientTest, LongPollCutShortByWakeUp) {
  test::DeskServer server;
  std::string token = server.login();
  ApiContext ctx{http_, server.base(), token};
  std::chrono::steady_clock::time_point woke, returned;
  // Starts as the failing value, so the test passes only if the race ran and the timer won it.
  bool poll_won = true;
  auto race = [&]() -> asio::awaitable<void> {
    asio::steady_timer wake(co_await asio::this_coro::executor, 300ms);
    auto timer = [&]() -> asio::awaitable<void> {
      co_await wake.async_wait(asio::use_awaitable);
      woke = std::chrono::steady_clock::now();
    };
    // The || operator cancels the loser and waits for it to finish before it resumes here, so
    // `returned - woke` includes the time the poll takes to give up. Index 0 is the poll. An
    // ApiResult holding an error counts as a finished poll as well, so a request that fails early
    // would show as the poll winning.
    auto r = co_await (api_get(ctx, "changes?since=0&wait=20&prov=", 40) || timer());
    returned = std::chrono::steady_clock::now();
    poll_won = r.index() == 0;
  };
  // Takes the login out of the log, so that the single entry counted below is the poll.
  server.control("clear-log");
  auto f = asio::co_spawn(io_, race(), asio::use_future);
  // The future is polled with a zero wait because the coroutine runs on this same thread; blocking
  // on it would stop the work it waits for.
  run_until([&] { return f.wait_for(0s) == std::future_status::ready; });
  ASSERT_EQ(f.wait_for(0s), std::future_status::ready);
  EXPECT_FALSE(poll_won);
  // Both times are taken inside the coroutines, so the slices of run_until do not add to the
  // figure.
  auto latency = std::chrono::duration_cast<std::chrono::microseconds>(returned - woke);
  EXPECT_LT(latency, 10ms);
  RecordProperty("cancel_latency_us", std::to_string(latency.count()));
  std::printf("long poll cut short %lld us after the wake-up\n", static_cast<long long>(latency.count()));
  // The request did reach the server and was held there.
  ASSERT_EQ(server.requests().size(), 1u);
  // Teardown of the transfer may come after the caller has its answer, so the count is awaited,
  // not read at once.
  run_until([&] { return http_->in_flight() == 0; });
  EXPECT_EQ(http_->in_flight(), 0u) << "the abandoned transfer is torn down";
}

TEST_F(HttpClientTest, CancelledRequestCompletesOnceAndItsAnswerIsNeverDelivered) {
  test::DeskServer server;
  std::string token = server.login();
  asio::cancellation_signal signal;
  // A vector, not an optional: a second completion would show as a second element instead of
  // overwriting the first.
  std::vector<HttpResult> results;
  HttpRequest req{.url = server.base() + "/desk/v1/changes?since=0&wait=20&prov=", .bearer = token, .timeout = 40s};
  http_->request(req, asio::bind_cancellation_slot(signal.slot(), [&](HttpResult r) { results.push_back(std::move(r)); }));
  // Let the poll reach the server, then cancel it.
  run_until([&] { return server.control("state")["waiting"] == 1; });
  // Unlike the wake-up test, this span includes run_until itself, whose current slice can last 5
  // ms after the handler has run. That is part of the 10 ms allowed.
  auto t0 = std::chrono::steady_clock::now();
  signal.emit(asio::cancellation_type::terminal);
  run_until([&] { return !results.empty(); });
  auto latency = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(results.size(), 1u);
  EXPECT_LT(latency, 10ms);
  ASSERT_FALSE(results[0]);
  EXPECT_EQ(results[0].error().kind, HttpErrorKind::Cancelled);
  // Now the server has something to say; nothing more may arrive.
  server.control("rows", {{"key", "rooms"}, {"upsert", {{4, "301", "ready"}}}});
  // The condition is never met, so this simply keeps the context running for 300 ms, giving a late
  // answer the chance to turn up.
  run_until([&] { return false; }, 300ms);
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(http_->in_flight(), 0u);
  // A second emit after completion is harmless.
  signal.emit(asio::cancellation_type::terminal);
  run_until([&] { return false; }, 50ms);
  EXPECT_EQ(results.size(), 1u);
}

TEST_F(HttpClientTest, ManyRequestsAtOnce) {
  test::DeskServer server;
  int done = 0, ok = 0;
  for (int i = 0; i < 40; ++i)
    http_->request(HttpRequest{.url = server.base() + "/desk/v1/ping"}, [&](HttpResult r) {
      // Counted for failures too, so the wait ends as soon as all 40 have completed and a failure
      // shows in `ok`, not as a timeout.
      ++done;
      ok += r && r->status == 200 && r->reason == "OK";
    });
  run_until([&] { return done == 40; });
  EXPECT_EQ(ok, 40);
}

// One redirect answered to a POST, and what the second request must look like. An empty
// final_method means that no second answer is expected, because nothing listens at the target.
struct RedirectCase {
  std::string name;
  std::string location;  // "{self}" = 127.0.0.1 base, "{other}" = localhost base
  int status;
  bool token_kept;
  std::string final_method;
};

TEST_F(HttpClientTest, RedirectsKeepTheTokenOnlyWithinTheOrigin) {
  test::DeskServer server;
  std::string token = server.login();
  std::vector<RedirectCase> cases = {
      {"same origin, relative", "/desk/v1/ping", 302, true, "GET"},
      {"same origin, absolute", "{self}/desk/v1/ping", 307, true, "POST"},
      {"other host", "{other}/desk/v1/ping", 302, false, "GET"},
      {"other port", "http://127.0.0.1:1/desk/v1/ping", 302, false, ""},
      {"see other turns post into get", "/desk/v1/ping", 303, true, "GET"},
      {"permanent keeps post", "/desk/v1/ping", 308, true, "POST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string loc = c.location;
    if (auto p = loc.find("{self}"); p != std::string::npos) loc.replace(p, 6, server.base("127.0.0.1"));
    if (auto p = loc.find("{other}"); p != std::string::npos) loc.replace(p, 7, server.base("localhost"));
    // Cleared for each case, so that entry 0 is the call to /start and entry 1 the redirected one.
    server.control("clear-log");
    server.control("script", {{"path", "/desk/v1/start"}, {"status", c.status}, {"times", 1},
                              {"headers", {{"Location", loc}}}, {"body", ""}});
    std::optional<HttpResult> result;
    http_->request(HttpRequest{.method = "POST", .url = server.base() + "/desk/v1/start", .body = "{}",
                               .bearer = token, .timeout = 5s},
                   [&](HttpResult r) { result = std::move(r); });
    run_until([&] { return result.has_value(); });
    ASSERT_TRUE(result.has_value());
    auto log = server.requests();
    if (c.final_method.empty()) {
      EXPECT_FALSE(*result);  // port 1 refuses; the token never went there anyway
      continue;
    }
    ASSERT_TRUE(*result) << (*result).error().text;
    // Both host names reach the same server, so one log holds the two requests even when the
    // redirect changes host.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer " + token);
    EXPECT_EQ(log[1]["method"], c.final_method);
    if (c.token_kept)
      EXPECT_EQ(log[1]["headers"]["authorization"], "Bearer " + token);
    else
      EXPECT_TRUE(log[1]["headers"]["authorization"].is_null());
  }
}

// A body never follows a redirect to another origin, and what went over
// https never goes on over plain http: a login answered with a redirect
// must not send the password anywhere else.
TEST_F(HttpClientTest, RedirectsKeepBodiesOnTheirOriginAndNeverLeaveHttps) {
  const auto& certs = test::test_certs();
  // With a certificate the server answers on both schemes: base() gives the https address and
  // http_base() the plain one. Both write to the same log.
  test::DeskServer server({.cert = certs.leaf_cert, .key = certs.leaf_key});
  const std::string token = server.login();
  const std::string password_body = R"({"password":"secret","username":"desk@example.test"})";
  const std::string downgrade = "The server redirected to an unencrypted address; it was not followed.";
  const std::string elsewhere = "The server redirected to another address; the request was not sent there.";
  // The defaults at the end describe a refused redirect, so those cases can stop at the refusal
  // text.
  struct Case {
    std::string name;
    std::string from;      // "https" or "http" on 127.0.0.1
    std::string method;
    int status;
    std::string location;  // {https}/{http} on 127.0.0.1, {https-other}/{http-other} on localhost
    std::string refusal;   // "" when the redirect is followed
    std::string final_method = "";
    bool body_kept = false;
    bool token_kept = false;
  };
  // Two rules are at work. From https to http is refused whatever the method, even for a GET or a
  // 302 that would drop the body. Elsewhere, a change of origin is refused only if the body would
  // go along: a 307 POST to another host is stopped, while a 302 to the same host name goes on as
  // a GET without body or token. A change of scheme is a change of origin too, so http to https
  // with 308 is refused on the same host.
  const std::vector<Case> cases = {
      {"https to http, 307 with the password", "https", "POST", 307, "{http}/desk/v1/login", downgrade},
      {"https to http, 308", "https", "POST", 308, "{http-other}/desk/v1/login", downgrade},
      {"https to http, 302 that would turn into GET", "https", "POST", 302, "{http}/desk/v1/ping", downgrade},
      {"https to http, GET", "https", "GET", 301, "{http}/desk/v1/ping", downgrade},
      {"https to another host, 307", "https", "POST", 307, "{https-other}/desk/v1/login", elsewhere},
      {"http to https, 308", "http", "POST", 308, "{https}/desk/v1/login", elsewhere},
      {"another host, 302 turns into GET without the body", "https", "POST", 302, "{https-other}/desk/v1/ping", "",
       "GET", false, false},
      {"same origin, 307 keeps body and token", "https", "POST", 307, "/desk/v1/login", "", "POST", true, true},
      {"same origin, 308 keeps body and token", "http", "POST", 308, "{http}/desk/v1/login", "", "POST", true, true},
      {"GET to another host, 307", "https", "GET", 307, "{https-other}/desk/v1/ping", "", "GET", false, false},
      {"http to https, GET", "http", "GET", 302, "{https}/desk/v1/ping", "", "GET", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string location = c.location;
    // The closing brace is part of the mark, so "{https}" does not match inside "{https-other}".
    const std::vector<std::pair<std::string, std::string>> bases = {
        {"{https-other}", server.base("localhost")},
        {"{http-other}", server.http_base("localhost")},
        {"{https}", server.base("127.0.0.1")},
        {"{http}", server.http_base("127.0.0.1")},
    };
    // A location without a mark, such as "/desk/v1/login", stays relative and is resolved against
    // the start address.
    for (const auto& [mark, base] : bases)
      if (auto at = location.find(mark); at != std::string::npos) location.replace(at, mark.size(), base);
    server.control("clear-log");
    server.control("script", {{"path", "/desk/v1/start"}, {"status", c.status}, {"times", 1},
                              {"headers", {{"Location", location}}}, {"body", ""}});
    const std::string start = (c.from == "https" ? server.base("127.0.0.1") : server.http_base("127.0.0.1"));
    HttpRequest request{.method = c.method, .url = start + "/desk/v1/start", .bearer = token, .timeout = 20s};
    // GET cases carry no body, which is what lets a 307 to another host be followed for them.
    if (c.method == "POST") {
      request.headers.push_back({"Content-Type", "application/json"});
      request.body = password_body;
    }
    HttpResult result = fetch(std::move(request));
    json log = server.requests();
    if (!c.refusal.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text, c.refusal);
      // The log covers both schemes and both host names, so a single entry proves that the target
      // was not contacted at all.
      EXPECT_EQ(log.size(), 1u) << log.dump();
      continue;
    }
    ASSERT_TRUE(result) << result.error().text;
    ASSERT_EQ(log.size(), 2u) << log.dump();
    EXPECT_EQ(log[1]["method"], c.final_method);
    // The exact text is compared, so a body that was cut or re-encoded on the way would fail as
    // well.
    EXPECT_EQ(log[1]["body"], c.body_kept ? password_body : "");
    if (c.token_kept)
      EXPECT_EQ(log[1]["headers"]["authorization"], "Bearer " + token);
    else
      EXPECT_TRUE(log[1]["headers"]["authorization"].is_null());
  }
}

TEST_F(HttpClientTest, RedirectLoopStopsAfterTen) {
  test::DeskServer server;
  // No "times" is given: the script has to answer every round of the loop, not just the first.
  server.control("script", {{"path", "/desk/v1/loop"}, {"status", 302}, {"headers", {{"Location", "/desk/v1/loop"}}}});
  std::optional<HttpResult> result;
  http_->request(HttpRequest{.url = server.base() + "/desk/v1/loop"}, [&](HttpResult r) { result = std::move(r); });
  run_until([&] { return result.has_value(); });
  ASSERT_TRUE(result && !*result);
  // The first request plus ten followed redirects; the eleventh redirect ends in an error.
  EXPECT_EQ(server.requests().size(), 11u);
}

// curl itself ignores the upper-case HTTP_PROXY; the client must not.
TEST_F(HttpClientTest, ProxiesFromEitherCaseOfTheEnvironment) {
  test::DeskServer proxy;
  for (const char* name : {"HTTP_PROXY", "http_proxy", "ALL_PROXY"}) {
    SCOPED_TRACE(name);
    // Clears what the test run inherited as well as the variable from the previous round, so that
    // one name alone is in effect.
    for (const char* v : {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"}) unsetenv(v);
    // The client was built in SetUp, before this, so the variables have to be read when a request
    // is made, not when the client is created.
    setenv(name, proxy.http_base().c_str(), 1);
    proxy.control("clear-log");
    std::optional<HttpResult> result;
    // The name never resolves: only the proxy can answer it.
    http_->request(HttpRequest{.url = "http://desk.proxied.test/desk/v1/ping"}, [&](HttpResult r) { result = std::move(r); });
    run_until([&] { return result.has_value(); });
    ASSERT_TRUE(result && *result) << (result && !*result ? (*result).error().text : "");
    EXPECT_EQ((*result)->status, 200);
    EXPECT_EQ(proxy.requests().size(), 1u);
  }
  // ALL_PROXY is still set from the last round of the loop, so without this exception the request
  // below would go through the proxy.
  setenv("NO_PROXY", "127.0.0.1", 1);
  test::DeskServer direct;
  proxy.control("clear-log");
  std::optional<HttpResult> result;
  http_->request(HttpRequest{.url = direct.base() + "/desk/v1/ping"}, [&](HttpResult r) { result = std::move(r); });
  run_until([&] { return result.has_value(); });
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(proxy.requests().size(), 0u) << "NO_PROXY is honoured";
  // The environment belongs to the whole process, and a proxy left behind would catch the requests
  // of later tests once this server is gone.
  for (const char* v : {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "NO_PROXY"}) unsetenv(v);
}

TEST_F(HttpClientTest, ResponseHeadersStatusAndBytes) {
  test::DeskServer server;
  std::string token = server.login();
  server.control("script", {{"path", "/desk/v1/media/voicemail/9"}, {"status", 503}, {"body", "busy"},
                            {"content_type", "text/plain"}, {"headers", {{"Retry-After", "5"}}}});
  // Both requests are in flight together, so the checks below also show that headers and bodies do
  // not get mixed up between transfers.
  std::optional<HttpResult> doc, media;
  http_->request(HttpRequest{.url = server.base() + "/desk/v1/doc/statement?account=Bar+12", .bearer = token},
                 [&](HttpResult r) { doc = std::move(r); });
  http_->request(HttpRequest{.url = server.base() + "/desk/v1/media/voicemail/9", .bearer = token},
                 [&](HttpResult r) { media = std::move(r); });
  run_until([&] { return doc && media; });
  ASSERT_TRUE(doc && *doc && media && *media);
  EXPECT_EQ((*doc)->status, 200);
  // Header names are looked up without regard to case, here and in the two spellings below. The +
  // in the account stands for a space, hence "Bar 12" in the file name.
  EXPECT_EQ((*doc)->header("content-type"), "application/pdf");
  EXPECT_EQ((*doc)->header("CONTENT-DISPOSITION"), "attachment; filename=\"Statement Bar 12.pdf\"");
  EXPECT_TRUE((*doc)->body.starts_with("%PDF-"));
  // A missing header gives an empty result, distinct from a header with an empty value.
  EXPECT_FALSE((*doc)->header("x-missing"));
  // At this level an HTTP error status is still a successful result with headers and body; turning
  // it into an error is left to the API layer.
  EXPECT_EQ((*media)->status, 503);
  EXPECT_EQ((*media)->reason, "Service Unavailable");
  EXPECT_EQ((*media)->header("retry-after"), "5");
  EXPECT_EQ((*media)->body, "busy");
}

// A server that streams without end: every answer is read within its cap,
// past which the request fails with a sentence naming the cap, and the
// client goes on serving other requests. Small caps stand in for the real
// ones, which are the same code with other numbers.
TEST_F(HttpClientTest, AnswersAreReadWithinTheirCaps) {
  test::DeskServer server;
  // The shifts give 8 KiB (8192 bytes), 256 KiB, 512 KiB and 1 MiB. All four differ, so the size
  // named in a failure text tells which cap was applied.
  const ReadLimits small{.header_bytes = 8 << 10,
                         .desk_api_bytes = 256 << 10,
                         .document_bytes = 512 << 10,
                         .installer_bytes = 1 << 20};
  auto client = *HttpClient::create({.tls = tls_client_config(pins_), .limits = small}, io_.get_executor());
  // The script is sent to the server as it stands, with path and count added; the other fields say
  // how far the answer must get before it is stopped.
  struct Case {
    std::string name;
    json script;
    ReadLimit limit;
    std::string failure;  // "" when the answer is read whole
    bool status_arrived;  // the failure comes after the status and headers
    std::size_t body_at_most;
  };
  const std::string exactly_the_cap(256 << 10, 'x');
  // The cap follows the request's read_limit, so each case names the one to use. An announced
  // length of 1 << 40 bytes is over the cap before a byte of the body arrives, so that body must
  // be empty; a stream without a length may deliver up to the cap first.
  const std::vector<Case> cases = {
      {"header lines without end", {{"endless_headers", true}}, ReadLimit::DeskApi,
       "The server's answer headers are larger than 8 KiB.", false, 0},
      {"desk API answer without end", {{"endless_body", true}, {"content_type", "application/json"}}, ReadLimit::DeskApi,
       "The server's answer is larger than 256 KiB.", true, 256 << 10},
      {"document without end", {{"endless_body", true}, {"content_type", "application/pdf"}}, ReadLimit::Document,
       "The server's answer is larger than 512 KiB.", true, 512 << 10},
      {"installer without end", {{"endless_body", true}, {"content_type", "application/octet-stream"}},
       ReadLimit::Installer, "The server's answer is larger than 1 MiB.", true, 1 << 20},
      {"a promised length past the cap is not read at all",
       {{"endless_body", true}, {"announce_length", 1ll << 40}, {"content_type", "audio/wav"}}, ReadLimit::Document,
       "The server's answer is larger than 512 KiB.", true, 0},
      {"an answer of exactly the cap", {{"body", exactly_the_cap}, {"content_type", "text/plain"}}, ReadLimit::DeskApi,
       "", true, 256 << 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the cases are const and the path and count still have to be added.
    json script = c.script;
    script["path"] = "/desk/v1/endless";
    script["times"] = 1;
    server.control("script", script);
    HttpResult result =
        fetch(HttpRequest{.url = server.base() + "/desk/v1/endless", .timeout = 60s, .read_limit = c.limit}, client);
    if (!c.status_arrived) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, HttpErrorKind::TooLarge);
      EXPECT_EQ(result.error().text, c.failure);
    } else {
      // Once status and headers are in, passing the cap does not fail the result as a whole: it
      // succeeds with status 200 and a partial body, and body_error holds the reason. A caller
      // that looks at the status alone would take the cut body for a complete one.
      ASSERT_TRUE(result) << result.error().text;
      EXPECT_EQ(result->status, 200);
      EXPECT_LE(result->body.size(), c.body_at_most);
      if (c.failure.empty()) {
        EXPECT_FALSE(result->body_error) << result->body_error->text;
        // The cap is inclusive: 262144 bytes against a limit of 262144 are delivered whole and
        // without an error.
        EXPECT_EQ(result->body, exactly_the_cap);
      } else {
        ASSERT_TRUE(result->body_error);
        EXPECT_EQ(result->body_error->kind, HttpErrorKind::TooLarge);
        EXPECT_EQ(result->body_error->text, c.failure);
      }
    }
    // The client is fine afterwards.
    HttpResult ping = fetch(HttpRequest{.url = server.base() + "/desk/v1/ping", .timeout = 20s}, client);
    ASSERT_TRUE(ping && ping->status == 200);
  }
  // Transfers cut off at their cap must be released as well, not only those that ran to the end.
  run_until([&] { return client->in_flight() == 0; });
  EXPECT_EQ(client->in_flight(), 0u);
}

TEST(ReasonPhrase, StandardAndUnknown) {
  EXPECT_EQ(reason_phrase(503), "Service Unavailable");
  EXPECT_EQ(reason_phrase(401), "Unauthorized");
  // A code without a known phrase gives this fixed text, not an empty string.
  EXPECT_EQ(reason_phrase(599), "<unknown status code>");
}

}  // namespace
}  // namespace dlx
