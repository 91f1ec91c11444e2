// Sign-in and sign-out against our desk server over HTTP and HTTPS, with the
// real store, the real HTTP client and certificates this test run makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "commands/signin.hpp"
#include "signin/signin_fixture.hpp"
#include "state/session.hpp"

namespace dlx::test {
namespace {

using Signin = SigninFixture;

std::string port_text(const DeskServer& s) { return std::to_string(s.port()); }

TEST(NormalizeServer, Table) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"desk.example.test", "https://desk.example.test"},
      {"  desk.example.test:8443/hotel//  ", "https://desk.example.test:8443/hotel"},
      {"\u00a0\u3000desk.example.test\u2003\n", "https://desk.example.test"},
      {"http://desk.example.test/", "http://desk.example.test"},
      {"https://desk.example.test", "https://desk.example.test"},
      {"HTTPS://desk.example.test", "https://HTTPS://desk.example.test"},
      {"[::1]:9000", "https://[::1]:9000"},
      {"", "https://"},
      {" / ", "https://"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_server(c.in), c.out) << "[" << c.in << "]";
}

TEST(DeviceLabel, IsTheHostName) {
  // gethostname need not write a terminating zero when it cuts a long name. The zeroed buffer and
  // the size of one less keep the last byte zero, so building the string below cannot run past the
  // array.
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  EXPECT_EQ(device_label(), std::string(name).empty() ? "Linux PC" : std::string(name));
}

// Which scheme an address reaches, and what the probes were.
TEST_F(Signin, AnAddressWithoutSchemeTriesHttpsThenHttp) {
  auto& plain = start_server();  // no certificate: the https probe cannot succeed
  auto& secure = start_tls_server(true);
  // `base` is the address the sign-in must settle on, and `ping_schemes` is the exact list of
  // probes the server has to have seen, in order. A superfluous probe fails the row just as a
  // missing one does.
  struct Case {
    std::string name;
    DeskServer* server;
    std::string address;
    std::string base;
    bool insecure;
    std::vector<std::string> ping_schemes;
  };
  // The third row shows that a typed scheme is kept: the TLS server could have been reached over
  // https, but the http address is used as it stands and reported as insecure. That row also
  // relies on the TLS server answering plain http on the same port.
  const std::vector<Case> cases = {
      {"typed http scheme, plain server", &plain, "  http://127.0.0.1:" + port_text(plain) + "// ", "http://127.0.0.1:" + port_text(plain), true, {"http"}},
      {"no scheme, public certificate", &secure, "localhost:" + port_text(secure), "https://localhost:" + port_text(secure), false, {"https"}},
      {"http scheme", &secure, "http://localhost:" + port_text(secure) + "/", "http://localhost:" + port_text(secure), true, {"http"}},
      {"https scheme", &secure, "https://127.0.0.1:" + port_text(secure), "https://127.0.0.1:" + port_text(secure), false, {"https"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three rows share one server, so its log is emptied first; otherwise the pings of the row
    // before would be counted in this one.
    c.server->control("clear-log");
    json result = ok("login", login_args(c.address));
    EXPECT_EQ(result, (json{{"insecure", c.insecure}, {"ok", true}, {"server", c.base}}));
    std::vector<std::string> schemes;
    for (const auto& r : requests_to(*c.server, "ping")) schemes.push_back(r["scheme"]);
    EXPECT_EQ(schemes, c.ping_schemes);
    // The settled base has to be the same in the store, the status and the session, without the
    // blanks and trailing slashes of the typed text.
    EXPECT_EQ(meta("server"), c.base);
    EXPECT_EQ(st_->status.copy().server, c.base);
    EXPECT_EQ(st_->session.copy()->server, c.base);
  }
  // An https address has no plain fallback.
  std::string refused = error("login", login_args("https://127.0.0.1:" + port_text(plain)));
  // `rfind(prefix, 0) == 0` means "starts with". Only the fixed start is compared because the text
  // in the brackets depends on how the connection failed.
  EXPECT_EQ(refused.rfind("Could not reach the server (", 0), 0u) << refused;

  // Without a scheme, a server that answers only plain http is a question,
  // and the password is not sent; "Sign in anyway" types the scheme.
  plain.control("clear-log");
  const json before = everything();
  const std::string typed = "  127.0.0.1:" + port_text(plain) + "// ";
  EXPECT_EQ(error("login", login_args(typed)), "insecure_http:127.0.0.1");
  EXPECT_TRUE(requests_to(plain, "login").empty()) << "no password over plain http unasked";
  EXPECT_EQ(everything(), before);
  // The log shows the http ping alone: the https attempt fails before it becomes a request this
  // plain server can record.
  std::vector<std::string> schemes;
  for (const auto& r : requests_to(plain, "ping")) schemes.push_back(r["scheme"]);
  EXPECT_EQ(schemes, std::vector<std::string>{"http"});
  EXPECT_EQ(ok("login", login_args("http://" + std::string(trim_space(typed))))["insecure"], true);
  EXPECT_EQ(requests_to(plain, "login").size(), 1u);
}

// An http:// address of another machine would carry the password in the
// clear: asked about once, before anything is posted. This machine's own
// addresses are not asked about. Other machines' names reach our loopback
// server through it as their proxy.
TEST_F(Signin, APasswordOverPlainHttpToAnotherMachineIsAskedAboutOnce) {
  auto& v4 = start_server();
  auto& other_v4 = start_server({.host = "127.0.0.2"});
  auto& v6 = start_server({.host = "::1"});
  // Proxy settings of the machine running the tests would send the loopback rows elsewhere, or let
  // the other machines' names bypass the proxy set below. Both spellings are cleared because
  // either may be set.
  for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(v);
  struct Case {
    std::string name;
    DeskServer* server;  // the one that answers: the proxy for another machine's address
    std::string address;
    std::string question;  // "" when none is asked; another machine's address goes through the proxy
  };
  const std::string port = port_text(v4);
  // The third address differs from the first only in its capitals. The question shows the host in
  // lower case, yet it is asked again although the first address has been agreed to by then: that
  // consent does not carry over to another spelling.
  const std::vector<Case> cases = {
      {"another machine by name", &v4, "http://desk.example.test:" + port + "//", "insecure_http:desk.example.test"},
      {"another machine by address", &v4, "http://192.0.2.10:" + port, "insecure_http:192.0.2.10"},
      {"a name in capitals", &v4, "http://DESK.Example.TEST:" + port, "insecure_http:desk.example.test"},
      {"loopback address", &v4, "http://127.0.0.1:" + port, ""},
      {"another loopback address", &other_v4, "http://127.0.0.2:" + port_text(other_v4), ""},
      {"localhost", &v4, "http://localhost:" + port, ""},
      {"IPv6 loopback", &v6, "http://[::1]:" + port_text(v6), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = normalize_server(c.address);
    // The environment belongs to the whole process, so each row sets it anew. Rows with a question
    // need the proxy, as their hosts do not lead to our server; loopback rows must connect
    // directly, so that the server named in the address is the one that answers.
    if (c.question.empty())
      unsetenv("http_proxy");
    else
      setenv("http_proxy", v4.http_base().c_str(), 1);
    c.server->control("clear-log");
    if (!c.question.empty()) {
      const json before = everything();
      EXPECT_EQ(error("login", login_args(c.address)), c.question);
      EXPECT_TRUE(requests_to(*c.server, "login").empty()) << "no password over plain http unasked";
      // The address is probed before the question is asked, so one ping is expected. What is held
      // back until the user agrees is the login request with the password.
      EXPECT_EQ(requests_to(*c.server, "ping").size(), 1u);
      EXPECT_EQ(everything(), before);
    }
    // "Sign in anyway" sends the same address again.
    EXPECT_EQ(ok("login", login_args(c.address)), (json{{"insecure", true}, {"ok", true}, {"server", base}}));
    // The log was last cleared before the question, so this one request covers both attempts: the
    // first posted nothing and the second posted once.
    EXPECT_EQ(requests_to(*c.server, "login").size(), 1u);
  }
  // Asked once: neither a later sign-in nor a workspace choice asks again.
  setenv("http_proxy", v4.http_base().c_str(), 1);
  // This is the address of the first row, agreed to before two other remote addresses were. The
  // steps below change the user, choose a workspace and sign out in between, and the consent has
  // to outlast all of it.
  const std::string asked = "http://desk.example.test:" + port;
  json multi = login_args(asked, "multi@example.test");
  EXPECT_EQ(error("login", multi).rfind("choose_workspace:", 0), 0u);
  multi["workspace"] = "north";
  EXPECT_EQ(ok("login", multi)["server"], asked);
  EXPECT_EQ(ok("logout", {{"discardPending", true}}), json());
  EXPECT_EQ(ok("login", login_args(asked))["server"], asked);
  // Left in place, the variable would send http requests of later tests in this process to a
  // server that is gone once this test ends.
  unsetenv("http_proxy");
}

TEST_F(Signin, AnUntrustedCertificateIsAQuestionAndTrustPinsIt) {
  const auto& certs = test_certs();
  // With `false` the server presents the self-signed certificate, which the trusted test CA did
  // not issue. Both servers share that certificate, so the two questions below differ only in the
  // host.
  auto& v4 = start_tls_server(false, "127.0.0.1");
  auto& v6 = start_tls_server(false, "::1");
  ASSERT_GT(v6.port(), 0);

  // The question names the host as the pin store keys it: an IPv6 host whole, without brackets.
  EXPECT_EQ(error("login", login_args("127.0.0.1:" + port_text(v4))), "untrusted_cert:127.0.0.1:" + certs.self_fingerprint);
  // The expected text has three colons in a row: one ends "untrusted_cert" and two belong to the
  // host "::1". Splitting it at the first colons would therefore cut the host apart.
  EXPECT_EQ(error("login", login_args("[::1]:" + port_text(v6))), "untrusted_cert:::1:" + certs.self_fingerprint);
  // The question comes at once: no plain-http probe after it.
  EXPECT_TRUE(requests_to(v4, "ping").empty());

  // Only a trust of exactly 64 characters pins.
  const std::string fp = certs.self_fingerprint;
  ASSERT_EQ(fp.size(), 64u);
  // The lengths 63 and 65 lie on either side of the accepted 64. Both must be treated as if no
  // trust had been given: the same question comes back and nothing is pinned.
  for (const std::string& trust : {fp.substr(0, 63), fp + "0"}) {
    SCOPED_TRACE(trust.size());
    json args = login_args("127.0.0.1:" + port_text(v4));
    args["trust"] = trust;
    EXPECT_EQ(error("login", args), "untrusted_cert:127.0.0.1:" + fp);
    // The guard ends with the loop body, so the next login never runs while this thread still
    // holds the mutex of the pins.
    std::lock_guard lock(st_->pins->mutex);
    EXPECT_TRUE(st_->pins->pins.empty());
  }

  // A pinned fingerprint stays even when the password then turns out wrong.
  json args = login_args("127.0.0.1:" + port_text(v4), "desk@example.test", "wrong");
  // The wrong password separates the two steps: the pin is taken while connecting, before the
  // server has judged the login, so a failed sign-in still leaves it behind.
  args["trust"] = fp;
  EXPECT_EQ(error("login", args), "Invalid username or password.");
  {
    std::lock_guard lock(st_->pins->mutex);
    // The key is the host without its port, so a pin belongs to the host and not to one server on
    // it. The same entry must also be in the store, as checked next, because the map in memory is
    // lost at a restart.
    EXPECT_EQ(st_->pins->pins, (std::map<std::string, std::string>{{"127.0.0.1", fp}}));
  }
  EXPECT_EQ(meta("tls_pins"), R"({"127.0.0.1":")" + fp + R"("})");

  args["password"] = "secret";
  EXPECT_EQ(ok("login", args), (json{{"insecure", false}, {"ok", true}, {"server", "https://127.0.0.1:" + port_text(v4)}}));

  // The pin survives the sign-in's wipe and a restart.
  EXPECT_EQ(meta("tls_pins"), R"({"127.0.0.1":")" + fp + R"("})");
  // The restart builds an empty pin map and fills it from the stored "tls_pins". The login after
  // it sends no trust, so it can succeed only through the pin read back from the store.
  restart();
  EXPECT_EQ(ok("login", login_args("127.0.0.1:" + port_text(v4)))["insecure"], false);

  // Once accepted, a server that is down is unreachable, not a certificate question.
  json ipv6 = login_args("[::1]:" + port_text(v6));
  ipv6["trust"] = fp;
  EXPECT_EQ(ok("login", ipv6)["server"], "https://[::1]:" + port_text(v6));
  // The port is read before the server goes, because `v6` refers to an object that `pop_back`
  // destroys. `pop_back` hits the right server only as long as the IPv6 one is the last one
  // started.
  int port = v6.port();
  servers_.pop_back();  // stops the IPv6 server
  std::string down = error("login", login_args("https://[::1]:" + std::to_string(port)));
  EXPECT_EQ(down.rfind("Could not reach the server (", 0), 0u) << down;
}

TEST_F(Signin, ProbeAnswersThatAreNotOurServer) {
  auto& server = start_server();
  const std::string address = "127.0.0.1:" + port_text(server);
  // The product name must match exactly: a trailing space, a lower-case first letter, a number in
  // place of a text and a missing field are each turned down, even though every answer says "ok".
  const std::vector<json> pings = {
      json{{"ok", true}, {"product", "Dormelux "}},
      json{{"ok", true}, {"product", "dormelux"}},
      json{{"ok", true}, {"product", 1}},
      json{{"ok", true}},
  };
  for (const auto& ping : pings) {
    SCOPED_TRACE(ping.dump());
    server.control("clear-scripts");
    server.control("script", {{"path", "/desk/v1/ping"}, {"body", ping}});
    // The address has no scheme, so https is tried first and fails, and the http probe then gets
    // the scripted answer. A foreign server is reported as such; the question about plain http is
    // not asked for it.
    EXPECT_EQ(error("login", login_args(address)), "That address is not a Dormelux server.");
    EXPECT_FALSE(st_->session.copy());
  }
  // Nothing typed: nothing probed.
  server.control("clear-log");
  for (const std::string blank : {"", "   ", "\u00a0\t"}) EXPECT_EQ(error("login", login_args(blank)), "Enter the server address.");
  EXPECT_TRUE(server.requests().empty());

  // The failure of the last candidate is what the user reads.
  server.control("clear-scripts");
  server.control("script", {{"path", "/desk/v1/ping"}, {"status", 503}, {"body", "<html>down</html>"}});
  EXPECT_EQ(error("login", login_args(address)), "The server answered 503 — is this a Dormelux address?");
}

TEST_F(Signin, CredentialsWorkspacesAndTheLoginBody) {
  auto& server = start_server();
  const std::string base = server.http_base();

  // The base is a typed http address on loopback, so neither the scheme nor the certificate
  // question gets in the way and each answer below comes from the login itself.
  EXPECT_EQ(error("login", login_args(base, "desk@example.test", "nope")), "Invalid username or password.");

  // The workspaces pass through to the screen as JSON.
  std::string question = error("login", login_args(base, "multi@example.test"));
  const std::string prefix = "choose_workspace:";
  ASSERT_EQ(question.rfind(prefix, 0), 0u) << question;
  EXPECT_EQ(json::parse(question.substr(prefix.size())),
            json::parse(R"([{"domain":"north","display_name":"North House"},{"domain":"south","display_name":"South House"}])"));

  // A workspace of blanks sends no domain (the question again).
  json blanks = login_args(base, "multi@example.test");
  blanks["workspace"] = "   ";
  EXPECT_EQ(error("login", blanks).rfind(prefix, 0), 0u);

  server.control("clear-log");
  json chosen = login_args(base, " multi@example.test ");
  chosen["username"] = "multi@example.test";
  // The blanks around the name are dropped: "  south " has to arrive as the domain "south" in the
  // body compared below.
  chosen["workspace"] = "  south ";
  EXPECT_EQ(ok("login", chosen)["server"], base);
  auto posts = requests_to(server, "login");
  ASSERT_EQ(posts.size(), 1u);
  json sent = json::parse(posts[0]["body"].get<std::string>());
  // The whole body is compared, so an added or missing field fails here. The version is written
  // out as a literal and has to be changed together with the one the program sends.
  EXPECT_EQ(sent, (json{{"app_version", "0.7.3"}, {"device_label", device_label()}, {"domain", "south"},
                        {"password", "secret"}, {"username", "multi@example.test"}}));
  // Indexing a missing key of a non-const json object yields null, so this states that the login
  // request carries no authorization header.
  EXPECT_EQ(posts[0]["headers"]["authorization"], nullptr);

  EXPECT_EQ(meta("domain"), "south");
  // `_meta` holds the id as text while the session holds it as a number, so both forms are
  // checked.
  EXPECT_EQ(meta("user_id"), "8");
  EXPECT_EQ(meta("username"), "multi@example.test");
  auto session = st_->session.copy();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->domain, "south");
  EXPECT_EQ(session->user_id, 8);
  EXPECT_EQ(credentials_.get(credential_service, session_credential_user), session_to_json(*session));

  // A server error other than the workspace question shows its message.
  json foreign = login_args(base, "multi@example.test");
  // The user has workspaces but this is not one of them. The refusal must arrive as the server's
  // plain message, without the "choose_workspace:" prefix that would bring up the choice again.
  foreign["workspace"] = "east";
  EXPECT_EQ(error("login", foreign), "You have no access to that workspace.");
}

TEST_F(Signin, LoginAnswersReadLeniently) {
  auto& server = start_server();
  struct Case {
    std::string name;
    std::string body;  // the login answer as sent
    std::string error;  // "" = signs in
    std::string domain, user_id;
  };
  // Only the token is essential. An id counts if it is a whole number that fits a signed 64-bit
  // integer: -12 is kept, while 7.0 and 18446744073709551615, which is above the maximum of
  // 9223372036854775807, both become 0. A missing or non-text domain becomes an empty one.
  const std::vector<Case> cases = {
      {"fractional id", R"({"ok":true,"token":"t1","domain":"hotel","user":{"id":7.0}})", "", "hotel", "0"},
      {"negative id", R"({"ok":true,"token":"t2","domain":"hotel","user":{"id":-12}})", "", "hotel", "-12"},
      {"id too large", R"({"ok":true,"token":"t3","domain":"hotel","user":{"id":18446744073709551615}})", "", "hotel", "0"},
      {"no domain", R"({"ok":true,"token":"t4","user":{"id":9}})", "", "", "9"},
      {"domain not a text", R"({"ok":true,"token":"t5","domain":5,"user":"x"})", "", "", "0"},
      {"no token", R"({"ok":true,"domain":"hotel","user":{"id":7}})", "Bad response from server", "", ""},
      {"token not a text", R"({"ok":true,"token":12,"user":{"id":7}})", "Bad response from server", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.control("clear-scripts");
    // The body is handed over as text with its content type, so the server sends it exactly as
    // written in the table.
    server.control("script", {{"path", "/desk/v1/login"}, {"body", c.body}, {"content_type", "application/json"}});
    Answer a = call("login", login_args(server.http_base()));
    if (!c.error.empty()) {
      EXPECT_EQ(a.text, c.error);
      continue;
    }
    ASSERT_EQ(a.kind, Answer::Kind::json) << a.text;
    EXPECT_EQ(meta("domain"), c.domain);
    EXPECT_EQ(meta("user_id"), c.user_id);
  }
}

// What a sign-in keeps of the store: everything for the same account,
// nothing but the certificate pins for any other.
// A cached media file as media_get leaves it.
std::filesystem::path cache_voicemail_in(const std::filesystem::path& media_dir) {
  // A wipe may have removed the folder along with the file, so it is made again; an existing
  // folder is no error. Only the existence of the file is checked, never its contents.
  std::filesystem::create_directories(media_dir);
  auto file = media_dir / "voicemail-7.wav";
  std::ofstream(file) << "RIFF";
  return file;
}

TEST_F(Signin, TheSameAccountKeepsTheStoreAndThePinAnotherWipesAllButThePins) {
  auto& server = start_server();
  auto& secure = start_tls_server(true);
  const std::string base = server.http_base();
  ok("login", login_args(base));
  add_account_data(1);
  ASSERT_TRUE(ok("pin_set", {{"pin", "2468"}}).is_null());
  // The pin goes straight into the store and not into the pin map in memory. That it is still
  // there after a wipe shows that the stored text is what gets carried over.
  set_meta("tls_pins", R"({"desk.example.test":"ab"})");
  set_meta("bootstrap", "{}");
  const json before = everything();
  const auto cached = cache_voicemail_in(st_->media_dir);

  ok("login", login_args(base));
  // The sign-in does write to the store, but for the same account it writes the values already
  // there, and `everything` sorts the rows, so a rewritten row does not count as a change.
  EXPECT_EQ(everything(), before);
  EXPECT_TRUE(std::filesystem::exists(cached)) << "the same account keeps its media cache";

  json other_user = login_args(base, "multi@example.test");
  other_user["workspace"] = "north";
  struct Case {
    std::string name;
    std::function<void()> arrange;
    json args;
  };
  other_user["discardPending"] = true;
  json other_scheme = login_args("https://localhost:" + port_text(secure));
  other_scheme["discardPending"] = true;
  json same_but_unreadable = login_args(base);
  same_but_unreadable["discardPending"] = true;
  // An account is the same only if server, user id and domain all match what is stored. The last
  // two rows damage the stored side: "7x" must not pass for 7, and a missing domain matches
  // nothing. When in doubt the store is wiped, so nobody is shown data that may be someone else's.
  const std::vector<Case> wipes = {
      {"other scheme", [] {}, other_scheme},
      {"other user", [] {}, other_user},
      {"stored user id not a number", [&] { set_meta("user_id", "7x"); }, same_but_unreadable},
      {"stored domain missing", [&] { exec("DELETE FROM _meta WHERE k='domain'"); }, same_but_unreadable},
  };
  for (const auto& c : wipes) {
    SCOPED_TRACE(c.name);
    // The row before left another account signed in. Signing out and in again brings each row back
    // to the same starting account before its data is added.
    ASSERT_TRUE(ok("logout", {{"discardPending", true}}).is_null());
    ok("login", login_args(base));
    add_account_data(1);
    set_meta("pin_hash", "00:00");
    set_meta("pin_lock_minutes", "9");
    set_meta("tls_pins", R"({"desk.example.test":"ab"})");
    // The damage has to be done after the login above, because a sign-in writes the identity rows
    // anew and would repair it.
    c.arrange();
    const auto voicemail = cache_voicemail_in(st_->media_dir);
    json args = c.args;
    ASSERT_EQ(call("login", args).kind, Answer::Kind::json);
    EXPECT_FALSE(std::filesystem::exists(voicemail)) << "another account never plays this one's voicemail";
    EXPECT_EQ(count("SELECT COUNT(*) FROM _outbox"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM _tables"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name='t_rooms'"), 0);
    json m = all_meta();
    EXPECT_EQ(m["tls_pins"], R"({"desk.example.test":"ab"})");
    for (const char* gone : {"pin_hash", "pin_lock_minutes", "bootstrap"}) EXPECT_FALSE(m.contains(gone)) << gone;
    // The count of wrong tries is written after the wipe, which is why it exists although the PIN
    // it belonged to is gone.
    EXPECT_EQ(m["pin_fails"], "0");
    std::vector<std::string> keys;
    for (const auto& [k, v] : m.items()) keys.push_back(k);
    // The json object iterates in key order, so the list is alphabetical. It is meant to be
    // complete: a new `_meta` key written at sign-in has to be added here, and a leftover of the
    // old account shows up as an extra one.
    EXPECT_EQ(keys, (std::vector<std::string>{"domain", "pin_fails", "server", "tls_pins", "user_id", "username"}));
  }
}

TEST_F(Signin, ASignInStartsTheSessionAndLiftsTheLock) {
  auto& server = start_server();
  ok("login", login_args(server.http_base()));
  ASSERT_TRUE(ok("pin_set", {{"pin", "1357"}}).is_null());
  ok("pin_lock");
  // Five wrong tries use up the allowance. From then on even the right PIN is turned down, as the
  // next line checks, so only the sign-in below can lift the lock.
  for (int i = 0; i < 5; ++i) call("pin_unlock", {{"pin", "0000"}});
  ASSERT_EQ(error("pin_unlock", {{"pin", "1357"}}), "too_many");
  add_account_data(0);
  enqueue("pending");
  enqueue("rejected");
  // The old values make the merge visible: the sign-in must replace the state and the message but
  // keep the last sync time of 55, since the account and its data stay the same.
  st_->status.with([](Status& s) {
    s.state = "error";
    s.message = "old";
    s.last_sync = 55;
  });
  // Events and the wake signal left by the first login are taken away here; otherwise the checks
  // below could pass without the second sign-in having done anything.
  events_.clear();
  (void)st_->wake.try_take();

  ok("login", login_args(server.http_base()));
  EXPECT_FALSE(st_->pin_locked.copy());
  EXPECT_EQ(meta("pin_fails"), "0");
  EXPECT_EQ(ok("pin_status")["too_many"], false);
  EXPECT_TRUE(meta("pin_hash"));  // same account: the PIN stays
  // The last two numbers are counted from the queue: one change waiting and one refused, as put in
  // above.
  EXPECT_EQ(st_->status.copy(), (Status{"connecting", "", server.http_base(), 55, 1, 1}));
  EXPECT_EQ(events_.payloads("lock"), std::vector<std::string>{"false"});
  EXPECT_EQ(events_.last("status"), status_to_json(st_->status.copy()));
  EXPECT_TRUE(st_->wake.try_take());
}

// Sign-in and sign-out emit only once every lock is free again.
TEST_F(Signin, EventsGoOutWithNoLockHeld) {
  auto& server = start_server();
  std::atomic<int> held{0};
  // The hook runs inside each emit, so a lock that cannot be taken at that moment is one the
  // sender still holds. A shell that reacts to an event by calling back into the program would get
  // stuck on it. The counter is atomic because commands run on the pool's threads.
  events_.set_on_emit([&](const RecordedEvent&) {
    if (!st_->db.try_lock()) ++held;
    if (!st_->pin_locked.try_lock()) ++held;
    if (!st_->status.try_lock()) ++held;
    if (!st_->session.try_lock()) ++held;
  });
  ok("login", login_args(server.http_base()));
  ok("logout", {{"discardPending", true}});
  // The hook refers to a local variable of this test, so it is taken out before that variable goes
  // away.
  events_.set_on_emit(nullptr);
  // Each of the two commands sends one status and one lock event. The single "tables-changed"
  // belongs to the sign-out.
  EXPECT_EQ(events_.count("status"), 2u);
  EXPECT_EQ(events_.count("lock"), 2u);
  EXPECT_EQ(events_.count("tables-changed"), 1u);
  EXPECT_EQ(held, 0);
}

TEST_F(Signin, ASessionTheCredentialStoreLosesStillSignsIn) {
  auto& server = start_server();
  credentials_.fail_writes("the keyring is locked");
  ::testing::internal::CaptureStderr();
  json result = ok("login", login_args(server.http_base()));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result["ok"], true);
  // The whole of stderr is compared, so the line must be the only one and must not include the
  // reason given by the credential store.
  EXPECT_EQ(err, "session not stored in Credential Manager\n");
  EXPECT_TRUE(st_->session.copy());
}

// A store that fails during the sign-in's write-back reports it, keeps
// everything as it was and signs nobody in.
TEST_F(Signin, AStoreErrorAtSignInIsReportedAndChangesNothing) {
  auto& server = start_server();
  ok("login", login_args(server.http_base()));
  add_account_data(2);
  // The session is dropped by hand because a real logout would wipe the store. This leaves the
  // account's data and queued changes in place with nobody signed in.
  st_->session.with([](std::optional<Session>& s) { s.reset(); });
  st_->status.with([](Status& s) { s.state = "signed_out"; });
  json other = login_args(server.http_base(), "multi@example.test");
  other["workspace"] = "north";
  other["discardPending"] = true;
  const json same = login_args(server.http_base());
  struct Case {
    std::string key;  // the `_meta` write that fails
    std::vector<json> logins;
  };
  // The pins are written back after a wipe only if there are some, so a row has to exist for the
  // "tls_pins" case to reach its failing write.
  set_meta("tls_pins", "{}");
  const std::vector<Case> cases = {
      {"server", {other, same}},
      {"user_id", {other, same}},
      {"username", {other, same}},
      {"tls_pins", {other}},  // only a wipe writes it back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // RAISE(ABORT) undoes only the statement that failed. The unchanged store below therefore
    // shows that the sign-in runs its wipe and its writes in one transaction. `everything` lists
    // tables only, so the trigger itself does not affect the comparison.
    exec("CREATE TRIGGER fail_write BEFORE INSERT ON _meta WHEN NEW.k='" + c.key +
         "' BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    const json before = everything();
    events_.clear();
    for (const auto& args : c.logins) {
      // The other account's login wipes before it writes, so it shows that the wipe is rolled
      // back; the same account's login shows this for the plain write-back.
      EXPECT_EQ(error("login", args), "disk is full") << args["username"];
      EXPECT_EQ(everything(), before) << args["username"];
    }
    EXPECT_FALSE(st_->session.copy());
    EXPECT_EQ(st_->status.copy().state, "signed_out");
    EXPECT_EQ(events_.count("status"), 0u);
    EXPECT_EQ(events_.count("lock"), 0u);
    // The next round creates a trigger of the same name, which would fail while this one exists.
    exec("DROP TRIGGER fail_write");
  }
  // With the store healthy the same account signs in and keeps its changes.
  ok("login", login_args(server.http_base()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM _outbox"), 2);
}

TEST_F(Signin, LogoutWithPendingChangesChangesNothingUnlessTold) {
  auto& server = start_server();
  ok("login", login_args(server.http_base()));
  add_account_data(2);
  // The refused change is there to be left out: the message below says 2, not 3.
  enqueue("rejected");
  const auto session = st_->session.copy();
  const Status status = st_->status.copy();
  const json before = everything();
  events_.clear();
  server.control("clear-log");

  (void)st_->wake.try_take();
  EXPECT_EQ(error("logout", {{"discardPending", false}}), "2 change(s) have not reached the server yet.");
  EXPECT_FALSE(st_->wake.try_take());
  EXPECT_EQ(everything(), before);
  EXPECT_EQ(st_->session.copy(), session);
  EXPECT_EQ(st_->status.copy(), status);
  EXPECT_TRUE(events_.events().empty());
  // The queue is checked before the server is contacted. Had the logout been sent first, the token
  // could be spent while the user still believes to be signed in.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(credentials_.get(credential_service, session_credential_user));

  // Refused operations alone do not hold sign-out back.
  exec("UPDATE _outbox SET state='rejected'");
  // This differs from a sign-in to another account, which refused changes do hold back.
  ASSERT_TRUE(ok("logout", {{"discardPending", false}}).is_null());
  EXPECT_FALSE(st_->session.copy());
}

TEST_F(Signin, LogoutTellsTheServerAndKeepsOnlyWhatTheSignInScreenNeeds) {
  auto& server = start_server();
  ok("login", login_args(server.http_base()));
  // The token is copied now because the sign-out clears the session, and the request is compared
  // with it afterwards.
  const std::string token = st_->session.copy()->token;
  add_account_data(2);
  set_meta("tls_pins", R"({"desk.example.test":"ab"})");
  ASSERT_TRUE(ok("pin_set", {{"pin", "1234"}}).is_null());
  ok("pin_lock");
  events_.clear();
  server.control("clear-log");

  (void)st_->wake.try_take();
  const auto voicemail = cache_voicemail_in(st_->media_dir);
  // The PIN lock is on at this point, so this also shows that signing out works from the lock
  // screen.
  EXPECT_TRUE(ok("logout", {{"discardPending", true}}).is_null());
  EXPECT_TRUE(st_->wake.try_take());
  EXPECT_FALSE(std::filesystem::exists(voicemail));
  auto posts = requests_to(server, "logout");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["headers"]["authorization"], "Bearer " + token);
  EXPECT_EQ(posts[0]["body"], "{}");

  // The server and the username stay so that the sign-in screen can offer them again, and the pins
  // so that accepted certificates are not asked about anew. The user id, the domain and the PIN
  // are gone.
  EXPECT_EQ(all_meta(), (json{{"pin_fails", "0"},
                              {"server", server.http_base()},
                              {"tls_pins", R"({"desk.example.test":"ab"})"},
                              {"username", "desk@example.test"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM _outbox"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name='t_rooms'"), 0);
  EXPECT_FALSE(st_->session.copy());
  EXPECT_FALSE(credentials_.get(credential_service, session_credential_user));
  EXPECT_FALSE(st_->pin_locked.copy());
  Status status = st_->status.copy();
  EXPECT_EQ(status.state, "signed_out");
  EXPECT_EQ(status.message, "");
  EXPECT_EQ(events_.payloads("lock"), std::vector<std::string>{"false"});
  EXPECT_EQ(events_.payloads("tables-changed"), std::vector<std::string>{"[]"});
  EXPECT_EQ(ok("get_last_login"), (json{{"server", server.http_base()}, {"username", "desk@example.test"}}));

  // Signed out already: no request, and the same clean-up.
  server.control("clear-log");
  events_.clear();
  EXPECT_TRUE(ok("logout", {{"discardPending", false}}).is_null());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(events_.payloads("lock"), std::vector<std::string>{"false"});
  EXPECT_EQ(events_.payloads("tables-changed"), std::vector<std::string>{"[]"});

  // A server that fails the logout call does not keep anyone signed in.
  ok("login", login_args(server.http_base()));
  // The local sign-out must not depend on the server: the 500 is swallowed and the session ends
  // all the same.
  server.control("script", {{"path", "/desk/v1/logout"}, {"status", 500}, {"body", "boom"}});
  EXPECT_TRUE(ok("logout", {{"discardPending", true}}).is_null());
  EXPECT_FALSE(st_->session.copy());
}

// A change queued while the server is being told of the sign-out is not
// wiped without being asked.
TEST_F(Signin, AChangeQueuedDuringLogoutIsKept) {
  auto& server = start_server();
  ok("login", login_args(server.http_base()));
  // The queue is empty at first, so the check before the request lets the sign-out through. Only a
  // second check, made after the server has answered, can notice the change added below.
  add_account_data(0);
  server.control("script", {{"path", "/desk/v1/logout"}, {"delay_ms", 400}, {"body", json{{"ok", true}}}});
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  // The command is dispatched directly because `call` would wait for the answer, and this thread
  // has to act while the sign-out is under way. The promise is shared so that it lives as long as
  // the callback does.
  dispatch_command(st_, CommandCall{"logout", R"({"discardPending":false})", AppHandle{},
                                    [promise](Answer a) { promise->set_value(std::move(a)); }});
  // Queue the change once the logout request is at the server.
  for (int i = 0; i < 200 && requests_to(server, "logout").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(requests_to(server, "logout").empty());
  enqueue("pending");
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  Answer a = future.get();
  // The answer is an error although the sign-out has taken place: the session is gone, and the
  // message reports that the store was kept because of the change.
  EXPECT_EQ(a.text, "1 change(s) have not reached the server yet.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM _outbox WHERE state='pending'"), 1);
  EXPECT_FALSE(st_->session.copy());
  // The same account's next sign-in keeps it.
  ok("login", login_args(server.http_base()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM _outbox WHERE state='pending'"), 1);
}

// When a change queued during the sign-out keeps the store, its PIN stays
// in force: the lock is on afterwards and the wrong tries are not forgiven.
// Without a PIN there is nothing to lock.
TEST_F(Signin, ASignOutThatKeepsTheStoreKeepsItsLock) {
  struct Case {
    std::string name;
    bool pin;
    bool locked_with_wrong_tries;  // signed out from the lock, after two wrong PINs
  };
  const std::vector<Case> cases = {
      {"no PIN", false, false},
      {"a PIN, unlocked", true, false},
      {"a PIN, locked after two wrong tries", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool pin = c.pin;
    // Each row gets a server of its own and so a different account. The logout that follows
    // discards the change kept by the row before, which would otherwise hold back this login.
    auto& server = start_server();
    ASSERT_TRUE(ok("logout", {{"discardPending", true}}).is_null());
    ok("login", login_args(server.http_base()));
    add_account_data(0);
    if (pin) ASSERT_TRUE(ok("pin_set", {{"pin", "1357"}}).is_null());
    if (c.locked_with_wrong_tries) {
      ok("pin_lock");
      for (int i = 0; i < 2; ++i) EXPECT_EQ(error("pin_unlock", {{"pin", "0000"}}).rfind("wrong:", 0), 0u);
    }
    const json pin_before = ok("pin_status");
    // The answer is held until it is released by name, so the change is certain to be queued in
    // between, however slow the machine is. `times` limits this to one request.
    server.control("script", {{"path", "/desk/v1/logout"}, {"hold", "bye"}, {"times", 1}, {"body", json{{"ok", true}}}});
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    dispatch_command(st_, CommandCall{"logout", R"({"discardPending":false})", AppHandle{},
                                      [promise](Answer a) { promise->set_value(std::move(a)); }});
    for (int i = 0; i < 3000 && server.control("state")["held"] != json::array({"bye"}); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server.control("state")["held"], json::array({"bye"}));
    enqueue("pending");
    // Cleared while the sign-out is still held, so the lock event checked below can only come from
    // its final part.
    events_.clear();
    server.control("release", {{"hold", "bye"}});
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(future.get().text, "1 change(s) have not reached the server yet.");
    EXPECT_FALSE(st_->session.copy());
    // In the second row the lock was off before and has to be on now: with nobody signed in, the
    // PIN is what guards the rows that were kept.
    EXPECT_EQ(st_->pin_locked.copy(), pin);
    EXPECT_EQ(events_.payloads("lock"), std::vector<std::string>{pin ? "true" : "false"});
    json pin_after = ok("pin_status");
    EXPECT_EQ(pin_after["set"], pin);
    EXPECT_EQ(pin_after["fails"], pin_before["fails"]);
    // The comparison with the earlier count would also pass if both were wrong, so the number
    // itself is fixed too: 2 after two wrong tries, otherwise 0.
    EXPECT_EQ(pin_after["fails"], c.locked_with_wrong_tries ? 2 : 0);
    // The kept rows are read only through the PIN.
    const json rooms = {{"key", "rooms"}, {"spec", json::object()}};
    if (pin)
      EXPECT_EQ(error("query", rooms), "locked");
    else
      EXPECT_EQ(ok("query", rooms)["rows"].size(), 1u);
  }
}

TEST_F(Signin, AStoreErrorAtSignOutIsReported) {
  auto& server = start_server();
  ok("login", login_args(server.http_base()));
  // The queued change makes the rollback visible, and `discardPending` below gets past the
  // question about it, so the sign-out reaches the wipe.
  add_account_data(1);
  // Without this row there would be no pins to write back, and the trigger below would never fire.
  set_meta("tls_pins", "{}");
  // What the wipe keeps cannot be written back: the wipe is undone with it.
  exec("CREATE TRIGGER fail_write BEFORE INSERT ON _meta WHEN NEW.k='tls_pins' "
       "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  const json before = everything();
  EXPECT_EQ(error("logout", {{"discardPending", true}}), "disk is full");
  EXPECT_EQ(everything(), before);
  EXPECT_FALSE(st_->session.copy());  // the sign-out itself has happened
}

}  // namespace
}  // namespace dlx::test
