// The page's side of a relay: which requests open a WebSocket, which get the
// bare refusal and which are dropped without a word, and who may connect.
#include <ifaddrs.h>
#include <netinet/in.h>

#include <regex>

#include "relay_fixture.hpp"

namespace dlx::test {
namespace {

// Sends requests as raw bytes over TCP, so malformed ones can be tried and answers compared byte
// for byte. A table pairs each request with one of three outcomes: a 101 answer, a fixed 403, or a
// close with nothing sent. Where only the handshake counts, the relay points at a closed port; the
// test that relays a frame uses a fake upstream. The last tests check the address rule and the
// secret path directly, without a relay.
enum class Expect { opened, forbidden, silent };

// The fields with defaults come last, so most rows can leave them out; a row that changes the
// version has to spell out the method too.
struct HandshakeCase {
  std::string name;
  std::string target;  // "{secret}" stands for the relay's secret path
  std::string headers;
  Expect expect;
  std::string method = "GET";
  std::string version = "HTTP/1.1";
};

// Every field ends in CRLF but the closing blank line is left out, so a test can append more
// fields before ending the header itself.
const std::string upgrade_headers =
    "Host: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

std::string upper(std::string text) {
  // toupper is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char first.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The field names of an answer's header, without its status line.
std::set<std::string> header_names(const std::string& answer) {
  std::set<std::string> names;
  // Cutting before the blank line also removes the last field's CRLF, so that field is ended by
  // the end of the string.
  const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
  // The first CRLF ends the status line. For "HTTP/1.1 101 X\r\nA: 1\r\nB: 2", at goes from 14 to
  // 16 and yields A, then from 20 to 22 and yields B; no further CRLF is found, at becomes npos
  // and the loop ends. An answer without a CRLF gives an empty set.
  for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
    at += 2;
    std::size_t next = head.find("\r\n", at);
    std::string line = head.substr(at, next == std::string::npos ? std::string::npos : next - at);
    names.insert(line.substr(0, line.find(':')));
    at = next;
  }
  return names;
}

class HandshakeTest : public RelayFixture {};

TEST_F(HandshakeTest, AnswersEachKindOfRequestAsItShould) {
  // The upstream is unreachable: an opened page is dropped right after its 101.
  auto relay = start("ws://127.0.0.1:" + std::to_string(closed_port()) + "/ws");
  const std::string secret = relay.secret_path;
  // One relay takes every row, so no refusal may stop it from serving the next. The last row is
  // wrong in both path and form and expects silence, which shows that the form of the request
  // decides before the path does.
  const std::vector<HandshakeCase> cases = {
      {"offers sip", "{secret}", upgrade_headers + "Sec-WebSocket-Protocol: sip\r\n", Expect::opened},
      {"query string", "{secret}?transport=ws&x=1", upgrade_headers, Expect::opened},
      {"no subprotocol offered", "{secret}", upgrade_headers, Expect::opened},
      {"other subprotocol offered", "{secret}", upgrade_headers + "Sec-WebSocket-Protocol: xmpp\r\n", Expect::opened},
      {"header case and token lists", "{secret}",
       "host: 127.0.0.1\r\nupgrade: WebSocket\r\nconnection: keep-alive, Upgrade\r\n"
       "sec-websocket-version: 13\r\nsec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
       Expect::opened},
      {"trailing slash", "{secret}/", upgrade_headers, Expect::forbidden},
      {"upper-case hex", "/" + upper(secret.substr(1)), upgrade_headers, Expect::forbidden},
      {"root path", "/", upgrade_headers, Expect::forbidden},
      {"empty path before query", "?{secret}", upgrade_headers, Expect::forbidden},
      {"secret as a prefix", "{secret}0", upgrade_headers, Expect::forbidden},
      {"plain GET", "{secret}", "Host: 127.0.0.1\r\n", Expect::silent},
      {"no key", "{secret}",
       "Host: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n",
       Expect::silent},
      {"short key", "{secret}",
       "Host: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
       "Sec-WebSocket-Key: c2hvcnQ=\r\n",
       Expect::silent},
      {"version 8", "{secret}",
       "Host: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 8\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
       Expect::silent},
      {"no upgrade header", "{secret}",
       "Host: 127.0.0.1\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
       Expect::silent},
      {"no connection header", "{secret}",
       "Host: 127.0.0.1\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
       Expect::silent},
      {"no host", "{secret}",
       "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
       Expect::silent},
      {"POST", "{secret}", upgrade_headers, Expect::silent, "POST"},
      {"HTTP/1.0", "{secret}", upgrade_headers, Expect::silent, "GET", "HTTP/1.0"},
      {"wrong path and not a handshake", "/", "Host: 127.0.0.1\r\n", Expect::silent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The secret path brings its own leading slash, so "?{secret}" becomes "?/" and the digits, a
    // target whose path is empty.
    std::string target = std::regex_replace(c.target, std::regex("\\{secret\\}"), secret);
    auto answer = raw_exchange(relay.port, c.method + " " + target + " " + c.version + "\r\n" + c.headers + "\r\n");
    // Holds for opened rows too, since the relay cannot reach its upstream and gives the page up.
    EXPECT_TRUE(answer.closed);
    switch (c.expect) {
      case Expect::opened:
        EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.1 101 ")) << answer.bytes;
        // The answer names sip in every opened row, including those that offered xmpp or no
        // subprotocol.
        EXPECT_NE(answer.bytes.find("\r\nSec-WebSocket-Protocol: sip\r\n"), std::string::npos) << answer.bytes;
        // This value is computed from the request's key alone, and all opened rows send the same
        // key, so one constant fits them all.
        EXPECT_NE(answer.bytes.find("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
                  std::string::npos)
            << answer.bytes;
        // Only the handshake's own fields: nothing names the program or its libraries.
        EXPECT_EQ(header_names(answer.bytes), (std::set<std::string>{"Upgrade", "Connection", "Sec-WebSocket-Accept",
                                                                     "Sec-WebSocket-Protocol"}))
            << answer.bytes;
        break;
      case Expect::forbidden:
        // The whole answer is compared: it has no header fields, not even a length, so the close
        // is what ends the body.
        EXPECT_EQ(answer.bytes, "HTTP/1.1 403 Forbidden\r\n\r\nforbidden");
        break;
      case Expect::silent:
        EXPECT_EQ(answer.bytes, "");
        break;
    }
  }
}

TEST_F(HandshakeTest, GarbageAndHalfRequestsAreDroppedSilently) {
  RelayLimits limits;
  // Short, so that the request that never ends is given up quickly instead of after the default
  // wait.
  limits.handshake_timeout = std::chrono::milliseconds(300);
  auto relay = start("ws://127.0.0.1:" + std::to_string(closed_port()) + "/", limits);
  // The second request contains a zero byte, so its length is given; built from the bare literal,
  // the string would stop after four bytes.
  for (std::string request : {std::string("hello\r\n\r\n"), std::string("\x16\x03\x01\x02\x00", 5),
                              "GET " + relay.secret_path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"}) {
    // The last one never ends: the relay stops waiting for it.
    auto answer = raw_exchange(relay.port, request);
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(answer.bytes, "");
  }
}

// A page that sends its first frame together with its request, in one write:
// the frame arrives in the same read as the request and must not be lost,
// whether it fits the relay's first read or runs past it.
TEST_F(HandshakeTest, BytesRightAfterTheRequestAreRelayed) {
  FakeUpstream upstream({});
  auto relay = start(upstream.url("/ws"));
  const std::string short_message = "REGISTER sip:desk.test SIP/2.0";
  const std::string long_message = "REGISTER sip:desk.test SIP/2.0\r\n" + std::string(1200, 'x');
  // Each round opens a page of its own and so an upstream connection of its own; this index picks
  // the one that belongs to the current payload.
  std::size_t connection = 0;
  for (const std::string& payload : {short_message, long_message}) {
    SCOPED_TRACE(payload.size());
    const std::array<unsigned char, 4> mask = {0x12, 0x34, 0x56, 0x78};
    // 0x81 marks a text frame that is complete in itself: the final-fragment bit plus opcode 1.
    std::string frame(1, static_cast<char>(0x81));
    // The high bit of the length byte says the frame is masked. The short message has 30 bytes,
    // giving 0x9E. The long one has 1232, so the byte is 0xFE, for 126, and the real length
    // follows high byte first as 0x04 0xD0. Payloads of 65536 bytes or more would need a third
    // form, which is not built here.
    if (payload.size() < 126) {
      frame += static_cast<char>(0x80 | payload.size());
    } else {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>(payload.size() >> 8);
      frame += static_cast<char>(payload.size() & 0xff);
    }
    frame.append(mask.begin(), mask.end());
    // A client must mask its frames, with the four-byte key sent ahead of the payload and repeated
    // along it: the leading 'R', 0x52, goes out as 0x52 ^ 0x12 = 0x40. The upstream must still log
    // the plain text.
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);

    asio::io_context io;
    tcp::socket page(io);
    page.connect(tcp::endpoint(asio::ip::address_v4::loopback(), relay.port));
    // Header and frame are joined into one string so that a single write carries both. The
    // temporary lives until this blocking write returns.
    asio::write(page, asio::buffer("GET " + relay.secret_path + " HTTP/1.1\r\n" + upgrade_headers +
                                   "Sec-WebSocket-Protocol: sip\r\n\r\n" + frame));
    auto far = upstream.plain(connection++);
    ASSERT_TRUE(far);
    auto text = far->log.wait("text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->payload, payload);
  }
}

// Any local address that is not loopback, to connect to 127.0.0.1 from.
std::optional<asio::ip::address> non_loopback_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<asio::ip::address> found;
  // Stops through the condition and not by returning, so the list is freed on this path as well.
  for (auto* it = list; it && !found; it = it->ifa_next) {
    // An interface can be listed without an address, so the pointer is checked before its family
    // is read.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    auto* in = reinterpret_cast<sockaddr_in*>(it->ifa_addr);
    asio::ip::address_v4 address(ntohl(in->sin_addr.s_addr));
    if (address.to_bytes()[0] != 127) found = address;
  }
  freeifaddrs(list);
  return found;
}

TEST_F(HandshakeTest, PeerFromAnotherAddressIsClosedWithoutAByte) {
  auto address = non_loopback_address();
  if (!address) GTEST_SKIP() << "no non-loopback address on this machine";
  auto relay = start("ws://127.0.0.1:" + std::to_string(closed_port()) + "/");
  RawAnswer answer;
  try {
    // The request is a valid one with the right secret, so only the source address can explain the
    // silence. Some machines cannot connect this way; the exception then skips the test instead of
    // failing it.
    answer = raw_exchange(relay.port,
                          "GET " + relay.secret_path + " HTTP/1.1\r\n" + upgrade_headers + "\r\n", address);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "cannot reach 127.0.0.1 from " << address->to_string() << ": " << e.what();
  }
  EXPECT_TRUE(answer.closed);
  EXPECT_EQ(answer.bytes, "");
  // The relay goes on serving loopback peers.
  auto again = raw_exchange(relay.port, "GET " + relay.secret_path + " HTTP/1.1\r\n" + upgrade_headers + "\r\n");
  EXPECT_TRUE(again.bytes.starts_with("HTTP/1.1 101 "));
}

TEST(LoopbackPeer, OnlyTheLoopbackBlockAndV6LoopbackCount) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"127.0.0.1", true},   {"127.255.10.2", true}, {"::1", true},          {"10.0.0.1", false},
      {"0.0.0.0", false},    {"128.0.0.1", false},   {"::ffff:127.0.0.1", false}, {"::", false},
      {"fe80::1", false},    {"192.168.1.1", false},
  };
  for (const auto& [text, loopback] : cases)
    EXPECT_EQ(is_loopback_peer(asio::ip::make_address(text)), loopback) << text;
}

TEST(SecretPath, IsSlashAnd32FreshLowerHexDigits) {
  const std::regex shape("/[0-9a-f]{32}");
  std::set<std::string> seen;
  // A repeated path would shrink the set below 50. With 32 hex digits there are 2^128 possible
  // paths, so a repeat by chance is not a practical concern.
  for (int i = 0; i < 50; ++i) {
    auto path = make_secret_path();
    EXPECT_TRUE(std::regex_match(path, shape)) << path;
    seen.insert(path);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace dlx::test
