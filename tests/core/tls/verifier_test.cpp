// The certificate verifier over real TLS: the desk server presents a leaf
// signed by a CA this test makes trusted as the system roots, or a
// self-signed leaf that fails the standard check and meets the pin rules.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>

#include "api/http_client.hpp"
#include "support/desk_server.hpp"

namespace dlx {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

class Verifier : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so CA-signed leaves pass the standard check in
  // every test below.
  static void SetUpTestSuite() { test::trust_test_ca(); }

  // One request through a fresh client over `pins`.
  HttpResult fetch(const std::string& url, PinStorePtr pins, FirstUse first_use) {
    // The client and its io_context live for this one call only, so no open connection or TLS
    // state reaches the next fetch. What carries over is the pin store, which the caller shares
    // with the verifier.
    asio::io_context io;
    auto http = *HttpClient::create({.tls = tls_client_config(pins, first_use)}, io.get_executor());
    std::optional<HttpResult> result;
    http->request(HttpRequest{.url = url, .timeout = 5s}, [&](HttpResult r) { result = std::move(r); });
    // An io_context that runs out of work stops, and a stopped one returns from run_one_for at
    // once, hence the restart on each turn. The handler writes to the local result by reference,
    // so the loop must not be left before it has run.
    while (!result) {
      io.restart();
      io.run_one_for(5s);
    }
    return std::move(*result);
  }

  // Gives the text of the first recorded cause, which is where the verifier's reason arrives. A
  // success gives "", the same value a table row uses for "accepted". With no cause recorded the
  // outer error is returned behind a marker, so a failed comparison prints what really happened.
  static std::string refusal(const HttpResult& r) {
    if (r) return "";
    for (const auto& c : r.error().causes) return c.text;
    return "(no refusal recorded) " + r.error().text;
  }
};

struct VerifierCase {
  std::string name;
  bool public_leaf;  // CA-signed leaf, else self-signed
  std::string host;  // what the URL names
  std::map<std::string, std::string> pins_before;
  // Hosts that may be pinned on first use. Being listed is not enough: the rows that gain a new
  // pin also pass FirstUse::Pin, and the same list with FirstUse::Refuse ends in a refusal.
  std::vector<std::string> tofu;
  FirstUse first_use;
  std::string refusal;  // "" = accepted
  std::map<std::string, std::string> pins_after;
  // The fingerprint the server presented, kept under the host when the certificate is refused.
  // Accepted rows expect it empty.
  std::map<std::string, std::string> seen_after;
  // True only in the row that adds a first-use pin. A refusal fills seen but leaves this false.
  bool dirty_after;
  std::map<std::string, std::string> first_use_before = {};
  // Members are initialised in order, so a row that leaves this out expects the first-use pins to
  // come out as they went in. Only a row that adds a pin has to spell it out.
  std::map<std::string, std::string> first_use_after = first_use_before;
};

TEST_F(Verifier, Table) {
  const auto& certs = test::test_certs();
  // Both self-signed servers present self; other belongs to a certificate that no server in this
  // test presents, so a pin on it stands for a changed certificate.
  const std::string self = certs.self_fingerprint, other = certs.other_fingerprint;
  std::vector<VerifierCase> cases = {
      {"public chain", true, "localhost", {}, {}, FirstUse::Refuse, "", {}, {}, false},
      {"public chain ignores a stale pin", true, "localhost", {{"localhost", other}}, {}, FirstUse::Refuse, "",
       {{"localhost", other}}, {}, false},
      {"public chain for an IP address", true, "127.0.0.1", {}, {}, FirstUse::Refuse, "", {}, {}, false},
      {"pin match", false, "localhost", {{"localhost", self}}, {}, FirstUse::Refuse, "", {{"localhost", self}}, {},
       false},
      {"pin mismatch", false, "localhost", {{"localhost", other}}, {}, FirstUse::Refuse,
       "certificate for localhost changed", {{"localhost", other}}, {{"localhost", self}}, false},
      {"untrusted", false, "localhost", {}, {}, FirstUse::Refuse, "untrusted certificate for localhost", {},
       {{"localhost", self}}, false},
      {"first use pins a registered host apart", false, "localhost", {}, {"localhost"}, FirstUse::Pin, "", {}, {},
       true, {}, {{"localhost", self}}},
      // The relay may be pointed at the desk server's own host: what it
      // pinned there must not carry the desk API's bearer token.
      {"desk API ignores a first-use pin", false, "localhost", {}, {}, FirstUse::Refuse,
       "untrusted certificate for localhost", {}, {{"localhost", self}}, false, {{"localhost", self}}},
      {"relay trusts its first-use pin", false, "localhost", {}, {}, FirstUse::Pin, "", {}, {}, false,
       {{"localhost", self}}},
      {"relay refuses a changed first-use pin", false, "localhost", {}, {"localhost"}, FirstUse::Pin,
       "certificate for localhost changed", {}, {{"localhost", self}}, false, {{"localhost", other}}},
      {"relay trusts a confirmed pin", false, "localhost", {{"localhost", self}}, {}, FirstUse::Pin, "",
       {{"localhost", self}}, {}, false},
      {"a confirmed pin wins over a first-use pin", false, "localhost", {{"localhost", self}}, {"localhost"},
       FirstUse::Pin, "", {{"localhost", self}}, {}, false, {{"localhost", other}}},
      {"desk API never pins on first use", false, "localhost", {}, {"localhost"}, FirstUse::Refuse,
       "untrusted certificate for localhost", {}, {{"localhost", self}}, false},
      {"first use does not replace a pin", false, "localhost", {{"localhost", other}}, {"localhost"}, FirstUse::Pin,
       "certificate for localhost changed", {{"localhost", other}}, {{"localhost", self}}, false},
      {"IP address keyed by its text", false, "127.0.0.1", {{"127.0.0.1", self}}, {}, FirstUse::Refuse, "",
       {{"127.0.0.1", self}}, {}, false},
      {"IP address untrusted", false, "127.0.0.1", {{"localhost", self}}, {}, FirstUse::Refuse,
       "untrusted certificate for 127.0.0.1", {{"localhost", self}}, {{"127.0.0.1", self}}, false},
      {"upper-case host shares the pin", false, "LOCALHOST", {{"localhost", self}}, {}, FirstUse::Refuse, "",
       {{"localhost", self}}, {}, false},
  };
  // IPv6: the URL writes the address in brackets, the pin store without.
  cases.push_back({"public chain for an IPv6 address", true, "::1", {}, {}, FirstUse::Refuse, "", {}, {}, false});
  cases.push_back({"IPv6 address pinned", false, "::1", {{"::1", self}}, {}, FirstUse::Refuse, "", {{"::1", self}}, {},
                   false});
  cases.push_back({"IPv6 address untrusted", false, "::1", {}, {}, FirstUse::Refuse, "untrusted certificate for ::1",
                   {}, {{"::1", self}}, false});
  // The four servers serve all rows. Rows stay independent because each one gets a new PinStore
  // and, through fetch, a new client.
  test::DeskServer public_server({.cert = certs.leaf_cert, .key = certs.leaf_key});
  test::DeskServer self_server({.cert = certs.self_cert, .key = certs.self_key});
  test::DeskServer public_v6({.cert = certs.leaf_cert, .key = certs.leaf_key, .host = "::1"});
  test::DeskServer self_v6({.cert = certs.self_cert, .key = certs.self_key, .host = "::1"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool v6 = c.host == "::1";
    auto pins = std::make_shared<PinStore>();
    pins->pins = c.pins_before;
    pins->tofu_hosts = c.tofu;
    pins->first_use_pins = c.first_use_before;
    // The host picks the listening address and public_leaf the certificate. Names and IPv4
    // addresses share the servers on the default address; only "::1" needs those bound to IPv6.
    const auto& server = v6 ? (c.public_leaf ? public_v6 : self_v6) : (c.public_leaf ? public_server : self_server);
    HttpResult r = fetch(server.base(c.host) + "/desk/v1/ping", pins, c.first_use);
    if (c.refusal.empty()) {
      ASSERT_TRUE(r) << r.error().text << " / " << refusal(r);
      EXPECT_EQ(r->status, 200);
    } else {
      ASSERT_FALSE(r);
      // A refused certificate fails the connection before any HTTP exchange, so there is no status
      // to look at and the reason is found among the causes.
      EXPECT_EQ(r.error().kind, HttpErrorKind::Connect);
      EXPECT_EQ(refusal(r), c.refusal);
    }
    // The verifier works on the same store, so its fields are read under the store's mutex.
    std::lock_guard lock(pins->mutex);
    EXPECT_EQ(pins->pins, c.pins_after);
    EXPECT_EQ(pins->seen, c.seen_after);
    EXPECT_EQ(pins->dirty, c.dirty_after);
    EXPECT_EQ(pins->first_use_pins, c.first_use_after);
  }
}

// Every new connection runs the verifier: a TLS session the server would
// resume must not let a connection past a pin that no longer holds.
TEST_F(Verifier, NewConnectionsAreVerifiedAgain) {
  const auto& certs = test::test_certs();
  test::DeskServer server({.cert = certs.self_cert, .key = certs.self_key});
  auto pins = std::make_shared<PinStore>();
  pins->pins["localhost"] = certs.self_fingerprint;
  asio::io_context io;
  // One client serves both requests, unlike in fetch: a new client would have no earlier TLS
  // session to resume and the test would prove nothing.
  auto http = *HttpClient::create({.tls = tls_client_config(pins)}, io.get_executor());
  auto once = [&] {
    std::optional<HttpResult> result;
    http->request(HttpRequest{.url = server.base("localhost") + "/desk/v1/ping", .timeout = 5s},
                  [&](HttpResult r) { result = std::move(r); });
    while (!result) {
      io.restart();
      io.run_one_for(5s);
    }
    return std::move(*result);
  };
  ASSERT_TRUE(once());
  // Without this the second request could travel over the connection still open from the first,
  // with no handshake and so no verification.
  server.control("close-connections");
  {
    // The client's configuration shares this store, so the new pin counts from the next handshake
    // on. The server still presents the old certificate, which now no longer matches.
    std::lock_guard lock(pins->mutex);
    pins->pins["localhost"] = certs.other_fingerprint;
  }
  HttpResult second = once();
  ASSERT_FALSE(second);
  EXPECT_EQ(refusal(second), "certificate for localhost changed");
}

// A certificate swap on the server is seen by the next connection.
TEST_F(Verifier, CertificateSwap) {
  const auto& certs = test::test_certs();
  test::DeskServer server({.cert = certs.leaf_cert, .key = certs.leaf_key});
  auto pins = std::make_shared<PinStore>();
  // Accepted through the CA, with nothing pinned. That is why the refusal after the swap reads
  // "untrusted" and not "changed".
  ASSERT_TRUE(fetch(server.base("localhost") + "/desk/v1/ping", pins, FirstUse::Refuse));
  server.control("cert", {{"cert_file", certs.self_cert.string()}, {"key_file", certs.self_key.string()}});
  HttpResult r = fetch(server.base("localhost") + "/desk/v1/ping", pins, FirstUse::Refuse);
  ASSERT_FALSE(r);
  EXPECT_EQ(refusal(r), "untrusted certificate for localhost");
}

// The softphone relay's asio::ssl streams use the same hook.
TEST_F(Verifier, AsioSslStream) {
  const auto& certs = test::test_certs();
  test::DeskServer server({.cert = certs.self_cert, .key = certs.self_key});
  struct Case {
    FirstUse first_use;
    bool accepted;
  };
  // Both cases list the host for first use, so the FirstUse value alone decides between a new pin
  // and a refusal.
  for (Case c : {Case{FirstUse::Pin, true}, Case{FirstUse::Refuse, false}}) {
    auto pins = std::make_shared<PinStore>();
    pins->tofu_hosts = {"127.0.0.1"};
    auto config = tls_client_config(pins, c.first_use);
    asio::io_context io;
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    // The peer carries the host name into the verifier and brings the refusal text back out, so it
    // is kept here to be read after the handshake.
    auto peer = config->peer_for("127.0.0.1");
    // Must come before the stream is built, as a TLS connection takes its verification settings
    // from the context when it is created.
    config->install(ctx.native_handle(), peer);
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, ctx);
    stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.port())});
    boost::system::error_code ec;
    // The error code only tells that the handshake failed; the connect above throws instead, so a
    // server that cannot be reached is not mistaken for a refusal.
    stream.handshake(asio::ssl::stream_base::client, ec);
    EXPECT_EQ(!ec, c.accepted) << ec.message();
    if (c.accepted) {
      std::lock_guard lock(pins->mutex);
      EXPECT_EQ(pins->first_use_pins.at("127.0.0.1"), certs.self_fingerprint);
      // A first-use pin goes into its own map and leaves the confirmed pins untouched.
      EXPECT_TRUE(pins->pins.empty());
      EXPECT_TRUE(pins->dirty);
    } else {
      EXPECT_EQ(peer->refusal, "untrusted certificate for 127.0.0.1");
    }
  }
}

// curl keeps a connection, and the context its verifier was installed on,
// after the request that opened it has ended; the context must keep what
// its callback reads for as long as it lives.
TEST_F(Verifier, TheContextKeepsItsPeerForItsWholeLife) {
  const auto& certs = test::test_certs();
  test::DeskServer server({.cert = certs.self_cert, .key = certs.self_key});
  auto pins = std::make_shared<PinStore>();
  auto config = tls_client_config(pins);
  asio::io_context io;
  // Watches the peer without owning it, so it shows exactly when the last owner lets go.
  std::weak_ptr<TlsPeer> watched;
  {
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    {
      auto peer = config->peer_for("127.0.0.1");
      watched = peer;
      config->install(ctx.native_handle(), peer);
      // Installing again, as a second hop on the same context would, lets the first go.
      auto replaced = config->peer_for("127.0.0.1");
      std::weak_ptr<TlsPeer> first = replaced;
      config->install(ctx.native_handle(), std::move(replaced));
      // The local pointer was moved away, so the context is what keeps this peer alive.
      EXPECT_TRUE(first.lock());
      // Puts the first peer back, which the local variable kept alive meanwhile. The context drops
      // the replaced one at once, not only when it is destroyed itself.
      config->install(ctx.native_handle(), peer);
      EXPECT_TRUE(first.expired());
    }
    // Whoever installed it has let go: the handshake still verifies against it.
    ASSERT_FALSE(watched.expired());
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, ctx);
    stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.port())});
    boost::system::error_code ec;
    stream.handshake(asio::ssl::stream_base::client, ec);
    // The store is empty and the leaf self-signed, so the handshake must fail. A refusal written
    // to the watched peer proves that the callback used that very object.
    EXPECT_TRUE(ec);
    ASSERT_FALSE(watched.expired());
    EXPECT_EQ(watched.lock()->refusal, "untrusted certificate for 127.0.0.1");
    std::lock_guard lock(pins->mutex);
    EXPECT_EQ(pins->seen.at("127.0.0.1"), certs.self_fingerprint);
  }
  // The stream and the context ended with the block above. The configuration and the store are
  // still alive here, so neither of them holds on to the peer.
  EXPECT_TRUE(watched.expired()) << "freed with the context";
}

}  // namespace
}  // namespace dlx
