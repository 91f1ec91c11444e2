// Messages through a relay to a fake SIP WebSocket server: what arrives on
// each side, what a close or a broken connection turns into, and how the
// upstream set-up fails.
#include "relay_fixture.hpp"
#include "tls/tls.hpp"

namespace dlx::test {
namespace {

class PumpTest : public RelayFixture {
 protected:
  // A relay to `upstream`, a page connected through it and the upstream's
  // side of that connection.
  void connect() {
    relay = start(upstream.url("/ws"));
    page = open_page(page_io.io, relay.url);
    ASSERT_TRUE(page.peer) << page.error;
    far = upstream.plain();
    ASSERT_TRUE(far);
  }

  FakeUpstream upstream{{}};
  StartedRelay relay;
  PageConnection page;
  std::shared_ptr<WsPeer<PlainWs>> far;
};

TEST_F(PumpTest, MessagesKeepTheirKindAndPayloadBothWays) {
  connect();
  EXPECT_EQ(page.subprotocol, "sip");
  const std::string big(1 << 20, '\x7f');
  const std::string bytes("\x00\xff\x01 binary", 10);
  page.peer->send_text("REGISTER sip:example.test SIP/2.0\r\n\r\n");
  page.peer->send_binary(bytes);
  page.peer->send_text("grüße");
  page.peer->send_binary(big);
  far->send_text("SIP/2.0 200 OK\r\n\r\n");
  far->send_binary(bytes);

  ASSERT_TRUE(far->log.wait("binary", 0));
  auto at_far = [&] {
    const auto end = std::chrono::steady_clock::now() + hang_limit;
    while (far->log.all().size() < 4 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    return far->log.all();
  }();
  ASSERT_EQ(at_far.size(), 4u);
  EXPECT_EQ(at_far[0].kind, "text");
  EXPECT_EQ(at_far[0].payload, "REGISTER sip:example.test SIP/2.0\r\n\r\n");
  EXPECT_EQ(at_far[1].kind, "binary");
  EXPECT_EQ(at_far[1].payload, bytes);
  EXPECT_EQ(at_far[2].kind, "text");
  EXPECT_EQ(at_far[2].payload, "grüße");
  EXPECT_EQ(at_far[3].kind, "binary");
  EXPECT_EQ(at_far[3].payload, big);

  auto text = page.peer->log.wait("text");
  auto binary = page.peer->log.wait("binary");
  ASSERT_TRUE(text && binary);
  EXPECT_EQ(text->payload, "SIP/2.0 200 OK\r\n\r\n");
  EXPECT_EQ(binary->payload, bytes);
}

TEST_F(PumpTest, CloseCodesStayOnTheirSide) {
  struct Case {
    std::string name;
    bool page_closes;
  };
  for (const auto& c : std::vector<Case>{{"page closes", true}, {"server closes", false}}) {
    SCOPED_TRACE(c.name);
    auto relay_now = start(upstream.url("/ws"));
    const auto before = upstream.plain_count();
    auto page_now = open_page(page_io.io, relay_now.url);
    ASSERT_TRUE(page_now.peer) << page_now.error;
    auto far_now = upstream.plain(before);
    ASSERT_TRUE(far_now);
    auto& closer = c.page_closes ? page_now.peer->log : far_now->log;
    auto& other = c.page_closes ? far_now->log : page_now.peer->log;
    if (c.page_closes)
      page_now.peer->close(1000, "bye");
    else
      far_now->close(4001, "gone");
    auto at_other = other.wait("close");
    ASSERT_TRUE(at_other);
    EXPECT_EQ(at_other->code, 0) << "a close frame without a status code";
    EXPECT_EQ(at_other->payload, "");
    // The closer's own layer answers with its code echoed.
    auto at_closer = closer.wait("close");
    ASSERT_TRUE(at_closer);
    EXPECT_EQ(at_closer->code, c.page_closes ? 1000 : 4001);
  }
}

TEST_F(PumpTest, PingsAndPongsAreForwarded) {
  connect();
  far->ping("from-server");
  auto ping_at_page = page.peer->log.wait("ping");
  ASSERT_TRUE(ping_at_page);
  EXPECT_EQ(ping_at_page->payload, "from-server");
  // The relay's own layer answers; the page's answer is forwarded too.
  auto pong = far->log.wait("pong");
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->payload, "from-server");

  page.peer->ping("from-page");
  auto ping_at_far = far->log.wait("ping");
  ASSERT_TRUE(ping_at_far);
  EXPECT_EQ(ping_at_far->payload, "from-page");

  page.peer->pong("unasked");
  bool seen = false;
  for (const auto end = std::chrono::steady_clock::now() + hang_limit; !seen && std::chrono::steady_clock::now() < end;) {
    for (auto& e : far->log.all()) seen |= e.kind == "pong" && e.payload == "unasked";
    if (!seen) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(seen);
  // Messages still flow after the control frames.
  page.peer->send_text("after");
  auto text = far->log.wait("text");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->payload, "after");
}

// An upstream that floods pings while the page reads nothing: the relay
// keeps the newest ping waiting, not every one, and the page still gets the
// latest of them before the message that followed.
TEST_F(PumpTest, AFloodOfPingsWaitsAsOnePing) {
  relay = start(upstream.url("/ws"));
  asio::io_context io;
  websocket::stream<tcp::socket> slow(io);
  slow.next_layer().open(tcp::v4());
  slow.next_layer().set_option(asio::socket_base::receive_buffer_size(4096));
  slow.next_layer().connect({asio::ip::address_v4::loopback(), relay.port});
  slow.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) { request.set(http::field::sec_websocket_protocol, "sip"); }));
  slow.handshake("127.0.0.1", relay.secret_path);
  far = upstream.plain();
  ASSERT_TRUE(far);

  // More than the socket buffers between the relay and the page can hold
  // (a few megabytes), in pings of the largest size.
  constexpr int flood = 100000;
  auto payload = [](int i) {
    std::string text = "ping " + std::to_string(i) + " ";
    return text + std::string(125 - text.size(), '.');
  };
  for (int i = 0; i < flood; ++i) far->ping(payload(i));
  far->send_text("after the flood");
  // Every ping has reached the relay once its layer has answered each.
  for (auto end = std::chrono::steady_clock::now() + hang_limit;
       far->log.count("pong") < flood && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(far->log.count("pong"), static_cast<std::size_t>(flood));

  int pings = 0;
  std::string last;
  slow.control_callback([&](websocket::frame_type kind, beast::string_view data) {
    if (kind != websocket::frame_type::ping) return;
    ++pings;
    last = std::string(data);
  });
  beast::flat_buffer message;
  slow.read(message);
  EXPECT_EQ(beast::buffers_to_string(message.data()), "after the flood");
  EXPECT_LT(pings, flood / 2) << "the pings waited in a queue of their own";
  EXPECT_EQ(last, payload(flood - 1));
  std::printf("%d of %d pings reached a page that was not reading\n", pings, flood);
}

TEST_F(PumpTest, BrokenConnectionOnEitherSideClosesTheOtherWithoutACode) {
  {
    SCOPED_TRACE("server connection breaks");
    connect();
    far->reset();
    auto close = page.peer->log.wait("close");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->code, 0);
  }
  {
    SCOPED_TRACE("page connection breaks");
    auto second = open_page(page_io.io, relay.url);
    ASSERT_TRUE(second.peer) << second.error;
    auto far2 = upstream.plain(1);
    ASSERT_TRUE(far2);
    second.peer->reset();
    auto close = far2->log.wait("close");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->code, 0);
  }
}

TEST_F(PumpTest, TwoPagesGetTwoIndependentUpstreamConnections) {
  connect();
  auto second = open_page(page_io.io, relay.url);
  ASSERT_TRUE(second.peer) << second.error;
  auto far2 = upstream.plain(1);
  ASSERT_TRUE(far2);
  page.peer->send_text("one");
  second.peer->send_text("two");
  auto one = far->log.wait("text");
  auto two = far2->log.wait("text");
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->payload, "one");
  EXPECT_EQ(two->payload, "two");
  // Ending one leaves the other relaying.
  page.peer->close(1000, "");
  ASSERT_TRUE(far->log.wait("close"));
  far2->send_text("still here");
  auto still = second.peer->log.wait("text");
  ASSERT_TRUE(still);
  EXPECT_EQ(still->payload, "still here");
}

TEST_F(PumpTest, UpstreamRequestCarriesOnlyTheHandshakeAndSip) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // url suffix after host:port, expected request target
      {"/sip/ws?transport=ws&x=1", "/sip/ws?transport=ws&x=1"},
      {"", "/"},
      {"/", "/"},
  };
  std::size_t n = 0;
  for (const auto& [suffix, target] : cases) {
    SCOPED_TRACE(suffix);
    const std::string port = std::to_string(upstream.port());
    auto relay_now = start("ws://alice:secret@127.0.0.1:" + port + suffix);
    auto page_now = open_page(page_io.io, relay_now.url);
    ASSERT_TRUE(page_now.peer) << page_now.error;
    auto request = upstream.request(n++);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method(), http::verb::get);
    EXPECT_EQ(request->target(), target);
    EXPECT_EQ((*request)[http::field::host], "127.0.0.1:" + port);
    EXPECT_EQ((*request)[http::field::sec_websocket_protocol], "sip");
    std::set<std::string> names;
    for (auto& field : *request) names.insert(std::string(field.name_string()));
    EXPECT_EQ(names, (std::set<std::string>{"Host", "Upgrade", "Connection", "Sec-WebSocket-Key",
                                            "Sec-WebSocket-Version", "Sec-WebSocket-Protocol"}));
  }
}

TEST_F(PumpTest, PageIsDroppedWithoutACloseFrameWhenTheUpstreamFails) {
  FakeUpstream no_sip({.answer = FakeUpstream::Answer::no_subprotocol});
  FakeUpstream other({.answer = FakeUpstream::Answer::other_subprotocol});
  FakeUpstream silent({.answer = FakeUpstream::Answer::silent});
  RelayLimits limits;
  limits.upstream_timeout = std::chrono::milliseconds(300);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"unreachable", "ws://127.0.0.1:" + std::to_string(closed_port()) + "/ws"},
      // A label longer than 63 bytes: the resolver refuses the name without sending a query.
      {"unknown host", "ws://" + std::string(64, 'x') + ".test/ws"},
      {"no host", "ws://"},
      {"101 without a subprotocol", no_sip.url()},
      {"101 with another subprotocol", other.url()},
      {"never answers the upgrade", silent.url()},
  };
  for (const auto& [name, url] : cases) {
    SCOPED_TRACE(name);
    auto relay_now = start(url, limits);
    auto page_now = open_page(page_io.io, relay_now.url);
    ASSERT_TRUE(page_now.peer) << "the page's WebSocket opens first: " << page_now.error;
    auto drop = page_now.peer->log.wait("drop", 0);
    EXPECT_TRUE(drop);
    EXPECT_EQ(page_now.peer->log.count("close"), 0u);
    // The relay still takes new connections afterwards.
    auto again = open_page(page_io.io, relay_now.url);
    EXPECT_TRUE(again.peer) << again.error;
  }
}

TEST(UpstreamTarget, ParsedAsTheSetUpUsesIt) {
  struct Case {
    std::string url;
    bool tls;
    std::string host, port, host_header, target, pin_host;
  };
  const std::vector<Case> cases = {
      {"ws://sip.example.test/ws", false, "sip.example.test", "80", "sip.example.test", "/ws", "sip.example.test"},
      {"wss://SIP.Example.Test:8089/ws?x=1", true, "SIP.Example.Test", "8089", "SIP.Example.Test:8089", "/ws?x=1",
       "sip.example.test"},
      {"wss://user:pw@Host.Test", true, "Host.Test", "443", "Host.Test", "/", "host.test"},
      {"wss://[::1]:5443/", true, "::1", "5443", "[::1]:5443", "/", "::1"},
      {"wss://[0:0::1]/", true, "::1", "443", "[0:0::1]", "/", "::1"},
      {"ws://10.1.2.3:5066", false, "10.1.2.3", "5066", "10.1.2.3:5066", "/", "10.1.2.3"},
      // The request target always begins with "/".
      {"ws://10.1.2.3?transport=ws", false, "10.1.2.3", "80", "10.1.2.3", "/?transport=ws", "10.1.2.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto target = parse_upstream(c.url);
    ASSERT_TRUE(target) << target.error().message;
    EXPECT_EQ(target->tls, c.tls);
    EXPECT_EQ(target->host, c.host);
    EXPECT_EQ(target->port, c.port);
    EXPECT_EQ(target->host_header, c.host_header);
    EXPECT_EQ(target->target, c.target);
    EXPECT_EQ(target->pin_host, c.pin_host);
  }
  for (std::string bad : {"ws://", "ws:// spaced/", "http://host/", "wss://[v1.x]/",
                          // a port that is empty or no port is refused, not taken for the default
                          "ws://127.0.0.1:/", "wss://sip.example.test:/ws", "ws://127.0.0.1:0/",
                          "ws://127.0.0.1:65536/", "ws://127.0.0.1:80x/",
                          // a decoded host that would break the header line
                          "ws://sip%0d%0aX-Injected:%201.test/"})
    EXPECT_FALSE(parse_upstream(bad)) << bad;
}

// The host is used as written: one with a percent escape, or with a
// character no host name holds, is refused, never decoded into another
// host for the Host header and the pin store.
TEST(UpstreamTarget, TheHostIsUsedAsWritten) {
  struct Case {
    std::string url;
    std::string host;  // "" when refused
  };
  const std::vector<Case> cases = {
      {"ws://sip-1.example_test.local:5060/x", "sip-1.example_test.local"},
      {"wss://SIP.Example.Test/", "SIP.Example.Test"},
      {"ws://10.0.0.1/", "10.0.0.1"},
      {"wss://[::1]/", "::1"},
      {"ws://user%40x:p%2Fw@sip.example.test/", "sip.example.test"},  // escapes in the user information only
      {"ws://a%40b:5060/x", ""},
      {"ws://h%2Fevil/", ""},
      {"ws://ex%61mple.test:5066/ws", ""},  // even the escape of a plain letter
      {"ws://sip%2Eexample.test/", ""},
      {"ws://a%00b/", ""},
      {"ws://%31%30.0.0.1/", ""},
      {"ws://[fe80::1%25lo]/", ""},
      {"ws://a!b/", ""},
      {"ws://a$b/", ""},
      {"ws://a&b/", ""},
      {"ws://a'b/", ""},
      {"ws://a(b)/", ""},
      {"ws://a*b/", ""},
      {"ws://a+b/", ""},
      {"ws://a,b/", ""},
      {"ws://a;b/", ""},
      {"ws://a=b/", ""},
      {"ws://a~b/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto target = parse_upstream(c.url);
    if (c.host.empty()) {
      EXPECT_FALSE(target) << target->host_header;
      continue;
    }
    ASSERT_TRUE(target) << target.error().message;
    EXPECT_EQ(target->host, c.host);
    EXPECT_TRUE(target->host_header.starts_with(c.host == "::1" ? "[::1]" : c.host)) << target->host_header;
    EXPECT_EQ(target->pin_host, pin_host(c.host));
  }
}

}  // namespace
}  // namespace dlx::test
