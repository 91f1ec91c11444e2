// How desk-API answers become values or ApiErrors: built answers for the
// status and body rules, and real failures against the desk server for the
// transport rules (time-outs, refused and unresolvable hosts, refused
// certificates, broken bodies).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "api/api.hpp"
#include "support/desk_server.hpp"

namespace dlx {
namespace {

// Builds the case in which a response did arrive, whatever its status. Failures without a response
// are written in the tables as std::unexpected(HttpError) instead.
HttpResult answer(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.reason = reason_phrase(status);
  r.body = std::move(body);
  return r;
}

// One row of the table below. expected_text is compared only when reading the result fails, so
// success rows leave it empty; the row "empty code" also has it empty, but there as the text
// really expected.
struct BuiltCase {
  std::string name;
  HttpResult result;
  std::string expected_text;  // api_error_text, or "" for success
  bool success = false;
};

// Feeds results to api_read_response without a network and compares the exact text shown to the
// user. Many rows are about precedence: which of status, body error, nesting depth and JSON
// content decides when several of them are wrong at once.
TEST(ApiReadResponse, BuiltAnswers) {
  // The body is cut in the middle of a literal, as a broken transfer would leave it. Its row
  // expects the transfer's message, not a complaint about bad JSON.
  HttpResponse broken = *answer(200, R"({"ok": tr)");
  broken.body_error = HttpError{HttpErrorKind::Other, "transfer closed with 12 bytes remaining to read", {}};
  HttpResponse broken_502 = broken;
  // The same broken transfer under a 502: here the status decides, and the transfer error is not
  // mentioned.
  broken_502.status = 502;
  // A time-out is reported as "timed out"; the message given here must not show up in the text.
  HttpResponse slow_body = *answer(200, "{");
  slow_body.body_error = HttpError{HttpErrorKind::TimedOut, "Operation timed out after 1000 milliseconds", {}};
  // 4096 open braces also nest deeper than 512 levels, so the row shows that the size cap is
  // reported ahead of the depth.
  HttpResponse over_cap = *answer(200, std::string(4096, '{'));
  over_cap.body_error = HttpError{HttpErrorKind::TooLarge, "The server's answer is larger than 64 MiB.", {}, {}};
  HttpResponse over_cap_503 = over_cap;
  // Unlike broken_502 above, an answer past its cap keeps its own sentence even under a 5xx
  // status.
  over_cap_503.status = 503;
  // 600 levels are past the limit of 512. The rows expect the status sentence for 502 and 404, but
  // the nesting sentence for 403.
  const std::string brackets = std::string(600, '[') + "<html>Service Unavailable</html>" + std::string(600, ']');
  std::string long_text(150, 'x');
  // Each "é" is two bytes in UTF-8, so this is 130 characters in 260 bytes. The expected text
  // keeps 240 bytes, which is 120 whole characters; a cut at 120 bytes would leave only 60.
  std::string long_unicode;
  for (int i = 0; i < 130; ++i) long_unicode += "é";

  // In the nesting rows the outer object counts as a level: 512 arrays inside it make 513 and are
  // refused, 511 make 512 and pass. An answer succeeds only with the boolean true in "ok" and a
  // good status; the text "true" or a 400 ends in an error. An error's text is its message, else
  // its code, else the plain word "error". A refused connection is recognised even when it is only
  // the cause nested inside another error.
  std::vector<BuiltCase> cases = {
      {"ok true", answer(200, R"({"ok":true,"head":4})"), "", true},
      // Refused before it is parsed: copying it would overflow the stack.
      {"nested 100,000 deep", answer(200, R"({"ok":true,"rows":)" + std::string(100000, '[') + std::string(100000, ']') + "}"),
       "The answer is nested too deeply."},
      {"nested 513 deep", answer(200, R"({"ok":true,"rows":)" + std::string(512, '[') + std::string(512, ']') + "}"),
       "The answer is nested too deeply."},
      // The status is looked at before the nesting: an error page is an error page.
      {"502 page full of brackets", answer(502, brackets), "The server answered 502 — is this a Dormelux address?"},
      {"404 page full of brackets", answer(404, brackets), "The server answered 404 — is this a Dormelux address?"},
      {"403 nested too deeply", answer(403, brackets), "The answer is nested too deeply."},
      {"nested 512 deep", answer(200, R"({"ok":true,"rows":)" + std::string(511, '[') + std::string(511, ']') + "}"),
       "", true},
      {"ok as text", answer(200, R"({"ok":"true"})"), "error"},
      {"ok missing", answer(200, R"({"head":4})"), "error"},
      {"not an object", answer(200, "[1,2]"), "error"},
      {"401 any body", answer(401, "<html>nope</html>"), "Your session has ended. Please sign in again."},
      {"401 json ok", answer(401, R"({"ok":true})"), "Your session has ended. Please sign in again."},
      {"403 no message", answer(403, R"({"ok":false,"error":"forbidden"})"), "forbidden"},
      {"403 with message", answer(403, R"({"error":"forbidden","message":"Not for you."})"), "Not for you."},
      {"empty code", answer(400, R"({"error":""})"), ""},
      {"code not text", answer(400, R"({"error":5,"message":""})"), "error"},
      {"ok true but 400", answer(400, R"({"ok":true})"), "error"},
      {"404 empty", answer(404, ""), "The server answered 404 — is this a Dormelux address?"},
      {"404 json", answer(404, R"({"error":"unknown_table"})"), "unknown_table"},
      {"502 html", answer(502, "<html><h1>Bad Gateway</h1></html>"),
       "The server answered 502 — is this a Dormelux address?"},
      {"500 empty", answer(500, ""), "The server answered 500 — is this a Dormelux address?"},
      {"200 html", answer(200, "<!doctype html><p>router login</p>"),
       "Could not reach the server (error decoding response body: the body is not JSON)"},
      {"200 empty", answer(200, ""), "Could not reach the server (error decoding response body: the body is empty)"},
      {"body broke off", broken, "Could not reach the server (transfer closed with 12 bytes remaining to read)"},
      {"502 body broke off", broken_502, "The server answered 502 — is this a Dormelux address?"},
      {"time-out during body", slow_body, "Could not reach the server (timed out)"},
      // Past a cap the sentence stands alone: nothing was wrong with the connection.
      {"body past its cap", over_cap, "The server's answer is larger than 64 MiB."},
      {"5xx body past its cap", over_cap_503, "The server's answer is larger than 64 MiB."},
      {"headers past their cap",
       std::unexpected(HttpError{HttpErrorKind::TooLarge, "The server's answer headers are larger than 64 KiB.", {}, {}}),
       "The server's answer headers are larger than 64 KiB."},
      {"no response: time-out", std::unexpected(HttpError{HttpErrorKind::TimedOut, "Connection timed out", {}}),
       "Could not reach the server (timed out)"},
      {"no response: refusal under a handshake",
       std::unexpected(HttpError{HttpErrorKind::Other, "SSL peer certificate",
                                 {HttpError{HttpErrorKind::Connect, "untrusted certificate for x", {}}}}),
       "Could not reach the server (no connection)"},
      {"cut to 120", std::unexpected(HttpError{HttpErrorKind::Other, long_text, {}}),
       "Could not reach the server (" + std::string(120, 'x') + ")"},
      {"cut counts characters",
       std::unexpected(HttpError{HttpErrorKind::Other, long_unicode, {}}),
       "Could not reach the server (" + long_unicode.substr(0, 240) + ")"},
  };
  // The trace adds the row's name to a failure, which would otherwise point at the same few lines
  // for every row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApiResult r = api_read_response(c.result);
    EXPECT_EQ(r.has_value(), c.success);
    // EXPECT_EQ does not stop the test, so the branch goes by the real outcome: reading the error
    // of a successful result would be undefined behaviour.
    if (r) {
      EXPECT_EQ((*r)["ok"], true);
    } else {
      EXPECT_EQ(api_error_text(r.error()), c.expected_text);
    }
  }
}

// Checks the kind of error and its fields, which the table above cannot tell apart because it
// compares only the final text.
TEST(ApiReadResponse, VariantsCarryCodeAndMessage) {
  auto r = api_read_response(answer(502, "<html/>"));
  // ASSERT rather than EXPECT, because the next lines read the error and must not run on a
  // success.
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is<ApiError::Server>());
  // An HTML page has no code of its own, so this one is filled in for it.
  EXPECT_EQ(r.error().get<ApiError::Server>().code, "bad_response");
  auto s = api_read_response(answer(409, R"({"error":"choose_workspace","message":"Choose.","workspaces":[]})"));
  ASSERT_TRUE(s.error().is<ApiError::Server>());
  EXPECT_EQ(s.error().get<ApiError::Server>().code, "choose_workspace");
  EXPECT_EQ(s.error().get<ApiError::Server>().message, "Choose.");
  // Two empty bodies, told apart by status: 401 means the session ended, while 200 counts as a
  // failure of the connection.
  EXPECT_TRUE(api_read_response(answer(401, "")).error().is<ApiError::SessionEnded>());
  EXPECT_TRUE(api_read_response(answer(200, "")).error().is<ApiError::Network>());
}

// ----------------------------------------------------------------- live

class LiveAnswers : public ::testing::Test {
 protected:
  // GoogleTest runs this once, before the first SetUp of the suite and so before a client is
  // created.
  static void SetUpTestSuite() { test::trust_test_ca(); }
  void SetUp() override {
    // Each test gets its own pin store and client. The store is shared with the TLS configuration,
    // and the fixture keeps its pointer so that a test can look at what was recorded.
    pins_ = std::make_shared<PinStore>();
    http_ = *HttpClient::create({.tls = tls_client_config(pins_)}, io_.get_executor());
  }
  // Lets go of the client while io_, whose executor it was given, still exists.
  void TearDown() override { http_.reset(); }

  // Runs one GET to its end on the calling thread. run() returns when the context has no work
  // left, which leaves it stopped; without restart() the next call's run() would return at once
  // and f.get() would wait forever. ctx stays alive until the request is over.
  ApiResult get(const std::string& server, const std::string& path, int timeout, std::optional<std::string> token = {}) {
    ApiContext ctx{http_, server, std::move(token)};
    auto f = boost::asio::co_spawn(io_, api_get(ctx, path, timeout), boost::asio::use_future);
    io_.run();
    io_.restart();
    return f.get();
  }

  boost::asio::io_context io_;
  PinStorePtr pins_;
  HttpClientPtr http_;
};

// Finds a port of this machine on which nobody listens. The zeroed sin_port asks the system to
// choose a free port, getsockname reads the choice back, and the socket is closed without ever
// calling listen, so a connection there is refused.
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Scripts one path per failure on a real server, then requests each of them through the fixture's
// client. The pin check at the end relies on the row that contacts self_signed having run.
TEST_F(LiveAnswers, TransportFailures) {
  test::DeskServer plain;
  test::DeskServer self_signed({.cert = test::test_certs().self_cert, .key = test::test_certs().self_key});
  std::string big(200000, ' ');
  // Valid JSON of just over 200,000 bytes. The stalled and dropped answers stop after 1000 of
  // them, so the client has part of the body in hand when the failure comes.
  big = R"({"ok":true,"pad":")" + std::string(200000, 'x') + "\"}";
  plain.control("script", {{"path", "/desk/v1/stall"}, {"body", big}, {"content_type", "application/json"},
                           {"stall_after_bytes", 1000}});
  // This path is also the beginning of /desk/v1/drop502, scripted next; it is the one entry marked
  // exact.
  plain.control("script", {{"path", "/desk/v1/drop"}, {"exact", true}, {"body", big}, {"content_type", "application/json"},
                           {"drop_after_bytes", 1000}});
  plain.control("script", {{"path", "/desk/v1/drop502"}, {"status", 502}, {"body", big},
                           {"content_type", "text/html"}, {"drop_after_bytes", 1000}});
  // The delay outlasts the timeout of 1 in this path's row, so the time-out strikes before any
  // part of the answer arrives.
  plain.control("script", {{"path", "/desk/v1/slow"}, {"delay_ms", 3000}, {"body", R"({"ok":true})"}});
  plain.control("script", {{"path", "/desk/v1/html"}, {"body", "<html><body>Welcome</body></html>"}});
  plain.control("script", {{"path", "/desk/v1/gateway"}, {"status", 502}, {"body", "<html>Bad Gateway</html>"}});
  // A hostile server streams for as long as the client reads: the real caps stop it.
  plain.control("script", {{"path", "/desk/v1/endless-body"}, {"endless_body", true}, {"content_type", "application/json"}});
  plain.control("script", {{"path", "/desk/v1/endless-headers"}, {"endless_headers", true}});
  // A label longer than 63 bytes cannot be put in a DNS query: the lookup
  // fails without any packet leaving the machine.
  std::string unresolvable = "http://" + std::string(70, 'a') + ".test";

  // One request and the text expected for it. The rows "answer" and "connection dropped mid-body"
  // leave the text empty because they are checked separately in the loop.
  struct Case {
    std::string name, server, path;
    int timeout;
    std::string text;
    bool with_token = false;
  };
  // Only the row for the unknown path sends this token, and it expects the server's own message.
  // The bootstrap row goes without one to get a 401.
  std::string token = plain.login();
  std::vector<Case> cases = {
      {"answer", plain.base(), "ping", 10, ""},
      {"time-out during the body", plain.base(), "stall", 1, "Could not reach the server (timed out)"},
      {"time-out before the answer", plain.base(), "slow", 1, "Could not reach the server (timed out)"},
      {"connection dropped mid-body", plain.base(), "drop", 10, ""},
      {"502 dropped mid-body", plain.base(), "drop502", 10, "The server answered 502 — is this a Dormelux address?"},
      {"200 HTML page", plain.base(), "html", 10,
       "Could not reach the server (error decoding response body: the body is not JSON)"},
      {"502 HTML page", plain.base(), "gateway", 10, "The server answered 502 — is this a Dormelux address?"},
      {"an answer without end", plain.base(), "endless-body", 60, "The server's answer is larger than 64 MiB."},
      {"headers without end", plain.base(), "endless-headers", 60,
       "The server's answer headers are larger than 64 KiB."},
      {"unknown path 404", plain.base(), "nowhere", 10, "Unknown desk API call.", true},
      {"401 without token", plain.base(), "bootstrap", 10, "Your session has ended. Please sign in again."},
      {"refused", "http://127.0.0.1:" + std::to_string(closed_port()), "ping", 10,
       "Could not reach the server (no connection)"},
      {"host does not resolve", unresolvable, "ping", 10, "Could not reach the server (no connection)"},
      {"certificate refused", self_signed.base(), "ping", 10, "Could not reach the server (no connection)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApiResult r = get(c.server, c.path, c.timeout, c.with_token ? std::optional(token) : std::nullopt);
    // These two names choose the checks, so a renamed row would land in the last branch and have
    // its empty text compared.
    if (c.name == "answer") {
      ASSERT_TRUE(r);
      EXPECT_EQ((*r)["product"], "Dormelux");
    } else if (c.name == "connection dropped mid-body") {
      ASSERT_FALSE(r);
      ASSERT_TRUE(r.error().is<ApiError::Network>());
      // The exact wording of a dropped transfer is left open. It must not pass for a refused
      // connection or a time-out, and it must respect the cut at 120.
      EXPECT_NE(r.error().get<ApiError::Network>().text, "no connection");
      EXPECT_NE(r.error().get<ApiError::Network>().text, "timed out");
      EXPECT_LE(r.error().get<ApiError::Network>().text.size(), 120u);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(api_error_text(r.error()), c.text);
    }
  }
  std::lock_guard lock(pins_->mutex);
  // The refused certificate must still have left its fingerprint in the store, under the host
  // without its port. at() throws when the entry is missing, which fails the test as well.
  EXPECT_EQ(pins_->seen.at("127.0.0.1"), test::test_certs().self_fingerprint);
}

// Sends one real POST and then reads the server's log, so the checks cover what arrived there and
// not what the client meant to send.
TEST_F(LiveAnswers, RequestShape) {
  test::DeskServer server;
  std::string token = server.login();
  ApiContext ctx{http_, server.base(), token};
  // Large on purpose: a small body would not show whether the client asks for a 100-continue
  // first.
  nlohmann::json big = {{"ops", std::string(300000, 'a')}};
  // Started by hand because the fixture's get() covers only GET. No restart is needed, as io_
  // belongs to this test alone and runs once.
  auto f = boost::asio::co_spawn(io_, api_post(ctx, "refresh", big, 10), boost::asio::use_future);
  io_.run();
  ASSERT_TRUE(f.get());
  auto log = server.requests();
  // The newest entry is the POST, whatever was logged before it. The reference points into `log`,
  // which has to outlive it.
  const auto& req = log.back();
  EXPECT_EQ(req["method"], "POST");
  EXPECT_EQ(req["path"], "/desk/v1/refresh");
  EXPECT_EQ(req["headers"]["authorization"], "Bearer " + token);
  EXPECT_EQ(req["headers"]["user-agent"], "DormeluxDesktop/0.7.3");
  EXPECT_EQ(req["headers"]["content-type"], "application/json");
  EXPECT_EQ(req["headers"]["accept"], "*/*");
  EXPECT_TRUE(req["headers"]["expect"].is_null()) << "no 100-continue on a large post";
  // Compares the complete body, so a truncated or re-encoded upload would show.
  EXPECT_EQ(req["body"], big.dump());
}

// Letters, digits and - . _ ~ stay as they are. Everything else is escaped byte by byte in
// upper-case hex, so "ü", two bytes in UTF-8, becomes two escapes and a space becomes %20.
TEST(UrlEncode, QueryValues) {
  EXPECT_EQ(url_encode_component("abc-._~XYZ09"), "abc-._~XYZ09");
  EXPECT_EQ(url_encode_component("a&b=c/d e"), "a%26b%3Dc%2Fd%20e");
  EXPECT_EQ(url_encode_component("ü"), "%C3%BC");
  EXPECT_EQ(url_encode_component(""), "");
}

// Form encoding differs from the function above in three characters: a space becomes "+", "~" is
// escaped and "*" is kept. Names are escaped like values, and an empty list gives empty text.
TEST(FormUrlencode, Pairs) {
  EXPECT_EQ(form_urlencode({{"a", "1"}, {"d", "2"}, {"e", "x y"}}), "a=1&d=2&e=x+y");
  EXPECT_EQ(form_urlencode({{"q", "a&b=c~*"}, {"ü", "/"}}), "q=a%26b%3Dc%7E*&%C3%BC=%2F");
  EXPECT_EQ(form_urlencode({}), "");
}

}  // namespace
}  // namespace dlx
