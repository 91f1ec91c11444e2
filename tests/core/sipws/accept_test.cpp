// A listener that cannot accept for a moment (no free descriptor) pauses and
// goes on, instead of leaving its URL dead until the program restarts; and
// local connections that never finish their handshake cannot take every
// descriptor from the page's own connection.
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "relay_fixture.hpp"

namespace dlx::test {
namespace {

class AcceptTest : public RelayFixture {};

TEST_F(AcceptTest, RunningOutOfDescriptorsPausesTheListener) {
  auto relay = start("ws://127.0.0.1:" + std::to_string(closed_port()) + "/");
  asio::io_context io;
  tcp::socket client(io);
  client.open(tcp::v4());  // before the table is full: connecting needs no new descriptor

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 512);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  for (int fd; (fd = dup(0)) >= 0;) fillers.push_back(fd);
  const int exhausted = errno;

  boost::system::error_code ec;
  client.connect(tcp::endpoint(asio::ip::address_v4::loopback(), relay.port), ec);
  const std::string request = "GET " + relay.secret_path +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  if (!ec) asio::write(client, asio::buffer(request), ec);
  // Several accept attempts fail meanwhile.
  std::this_thread::sleep_for(500ms);
  const bool running_while_full = relay_running(relay.url);

  for (int fd : fillers) close(fd);
  setrlimit(RLIMIT_NOFILE, &old);
  ASSERT_EQ(exhausted, EMFILE);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_TRUE(running_while_full);

  // The queued connection is taken once descriptors are free again.
  timeval wait{5, 0};
  setsockopt(client.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::array<char, 512> answer{};
  auto n = client.read_some(asio::buffer(answer), ec);
  EXPECT_TRUE(std::string(answer.data(), n).starts_with("HTTP/1.1 101 ")) << ec.message();
  EXPECT_TRUE(relay_running(relay.url));
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(AcceptTest, IdleConnectionsCannotCrowdOutThePage) {
  FakeUpstream upstream({});
  RelayLimits limits;
  limits.max_pending_handshakes = 8;
  limits.handshake_timeout = std::chrono::milliseconds(300);
  auto relay = start(upstream.url("/ws"), limits);
  constexpr std::size_t idle_count = 24;
  asio::io_context io;

  // Room for the idle connections' own ends, the ones in their handshake,
  // and the page's connection with its upstream; not for an accepted end of
  // every idle connection.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = open_descriptors() + idle_count + limits.max_pending_handshakes + 10;
  ASSERT_LT(low.rlim_cur, open_descriptors() + 2 * idle_count);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

  std::vector<tcp::socket> idle;
  boost::system::error_code ec;
  for (std::size_t i = 0; i < idle_count && !ec; ++i) {
    idle.emplace_back(io);
    idle.back().connect(tcp::endpoint(asio::ip::address_v4::loopback(), relay.port), ec);
  }
  auto page = open_page(page_io.io, relay.url);
  setrlimit(RLIMIT_NOFILE, &old);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(page.peer) << "the page's connection gets through: " << page.error;
  EXPECT_EQ(relayed(*page.peer, upstream, 0, "hello"), "hello");
}

}  // namespace
}  // namespace dlx::test
