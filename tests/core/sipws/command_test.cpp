// The command over the relay slot: reuse of a running relay, the scheme
// check, the host registered for trust on first use, and a relay whose
// listener has ended being replaced.
#include <boost/asio/use_future.hpp>
#include <regex>

#include "relay_fixture.hpp"

namespace dlx::test {
namespace {

// Checks what relay_for returns and what it leaves behind in the slot and in the pins. Each test
// makes its calls against one slot and one set of pins, so their order matters: an early call
// fills the slot and later ones are compared with it. A call runs as a coroutine on the pool while
// the test thread blocks on its future. Where traffic matters, a page is opened at the returned
// URL and the fake upstream shows which relay carried it.
class CommandTest : public RelayFixture {
 protected:
  // The coroutine itself runs on the pool; relay_executor is only handed on to relay_for. An empty
  // any_io_executor tests false, so leaving the argument out means the pool for both. get() blocks
  // the test thread and rethrows whatever the coroutine threw.
  Result<std::string> call(const std::string& upstream, asio::any_io_executor relay_executor = {}) {
    if (!relay_executor) relay_executor = pool.get_executor();
    return asio::co_spawn(pool, relay_for(slot, pins, relay_executor, upstream), asio::use_future).get();
  }
  // Returns a copy made under the lock, so a test can compare it later without holding the mutex.
  std::vector<std::string> tofu_hosts() {
    std::lock_guard lock(pins->mutex);
    return pins->tofu_hosts;
  }

  RelaySlot slot{pool.get_executor()};
  FakeUpstream upstream{{}};
};

TEST_F(CommandTest, SameUpstreamTextGetsTheSameRelay) {
  auto first = call(upstream.url("/ws"));
  ASSERT_TRUE(first) << first.error().message;
  // The port may not begin with 0, which rules out a URL built from port 0 before the system had
  // chosen a real one.
  EXPECT_TRUE(std::regex_match(*first, std::regex("ws://127\\.0\\.0\\.1:[1-9][0-9]*/[0-9a-f]{32}"))) << *first;
  auto second = call(upstream.url("/ws"));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  ASSERT_TRUE(slot.running);
  // The slot keeps the upstream text exactly as it was passed, paired with the URL handed to the
  // page.
  EXPECT_EQ(slot.running->first, upstream.url("/ws"));
  EXPECT_EQ(slot.running->second, *first);
}

TEST_F(CommandTest, ConcurrentCallsForANewUpstreamStartOneRelay) {
  std::vector<std::future<Result<std::string>>> calls;
  // All eight coroutines are spawned before any result is awaited, so they can overlap. Going
  // through call() would block on each in turn and test nothing concurrent.
  for (int i = 0; i < 8; ++i)
    calls.push_back(asio::co_spawn(pool, relay_for(slot, pins, pool.get_executor(), upstream.url("/ws")),
                                   asio::use_future));
  std::set<std::string> urls;
  for (auto& c : calls) {
    auto url = c.get();
    ASSERT_TRUE(url) << url.error().message;
    urls.insert(*url);
  }
  EXPECT_EQ(urls.size(), 1u);
}

TEST_F(CommandTest, TextsThatDifferAtAllStartRelaysOfTheirOwn) {
  const std::string port = std::to_string(upstream.port());
  const std::vector<std::string> variants = {
      "ws://127.0.0.1:" + port + "/ws",
      "ws://127.0.0.1:" + port + "/ws/",
      "ws://127.0.0.1:" + port + "/WS",
      "ws://LOCALHOST:" + port + "/ws",
  };
  const std::vector<std::string> targets = {"/ws", "/ws/", "/WS", "/ws"};
  std::set<std::string> urls;
  std::vector<std::string> in_order;
  for (const auto& v : variants) {
    auto url = call(v);
    ASSERT_TRUE(url) << url.error().message;
    urls.insert(*url);
    in_order.push_back(*url);
  }
  // Equal URLs would collapse in the set, so four entries mean four relays. Even a host that
  // differs only in case counts as another upstream, because the text is compared and not what it
  // resolves to.
  EXPECT_EQ(urls.size(), variants.size());
  // Each relay serves its own upstream; the one in the slot is the last.
  auto page = open_page(page_io.io, in_order.back());
  ASSERT_TRUE(page.peer) << page.error;
  auto request = upstream.request(0);
  ASSERT_TRUE(request);
  // Only the last relay got a page, so request 0 came through it: the LOCALHOST variant, whose
  // target is "/ws".
  EXPECT_EQ(request->target(), targets.back());
}

// Every call with another upstream used to leave one more listener running.
TEST_F(CommandTest, ARelayReplacedInTheSlotStopsListening) {
  auto first = call(upstream.url("/ws"));
  ASSERT_TRUE(first) << first.error().message;
  // Opened before the replacement, so this page holds upstream connection 0 and the one opened
  // later gets 1.
  auto page = open_page(page_io.io, *first);
  ASSERT_TRUE(page.peer) << page.error;

  auto second = call(upstream.url("/other"));
  ASSERT_TRUE(second) << second.error().message;
  ASSERT_NE(*second, *first);
  // The old listener may still be closing when the second call returns, so its end is polled for,
  // up to ten seconds.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (relay_running(*first) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(relay_running(*first));
  EXPECT_TRUE(relay_running(*second));
  EXPECT_FALSE(open_page(page_io.io, *first).peer) << "nothing listens at the old URL";

  // The connection made through the old relay goes on; the new one serves.
  EXPECT_EQ(relayed(*page.peer, upstream, 0, "still here"), "still here");
  auto fresh = open_page(page_io.io, *second);
  ASSERT_TRUE(fresh.peer) << fresh.error;
  auto request = upstream.request(1);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->target(), "/other");
}

TEST_F(CommandTest, OnlyLowerCaseWsAndWssSchemesAreTaken) {
  auto kept = call(upstream.url("/ws"));
  ASSERT_TRUE(kept);
  // Taken after the accepted call, so the comparison at the end sees only what the refused ones
  // added.
  const auto hosts_before = tofu_hosts();
  for (std::string bad : {"WS://127.0.0.1/ws", "Wss://sip.example.test/", "http://sip.example.test/",
                          "sip.example.test:8089", "", "ws:/x", " ws://127.0.0.1/"}) {
    SCOPED_TRACE(bad);
    auto refused = call(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "softphone WebSocket URL is not ws:// or wss://");
  }
  ASSERT_TRUE(slot.running);
  EXPECT_EQ(slot.running->second, *kept);
  EXPECT_EQ(tofu_hosts(), hosts_before);
}

TEST_F(CommandTest, RegistersTheHostTheSetUpWillVerifyOnce) {
  // These never connect: registering needs no traffic.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"wss://SIP.Example.Test:8089/ws", "sip.example.test"},
      {"wss://sip.example.test/other", "sip.example.test"},
      {"wss://alice@Sip.Example.Test:5061/", "sip.example.test"},
      {"wss://[::1]:5443/ws", "::1"},
      {"wss://[0:0:0::1]/ws", "::1"},
      {"ws://10.9.8.7:80/ws", "10.9.8.7"},
      {"ws://", ""},
  };
  // The cases share one set of pins and run in order, so the second and third find their host
  // already registered and must not add it again.
  for (const auto& [url, host] : cases) {
    SCOPED_TRACE(url);
    ASSERT_TRUE(call(url));
    auto hosts = tofu_hosts();
    EXPECT_EQ(std::count(hosts.begin(), hosts.end(), host), 1) << "registered once";
  }
  // Seven URLs leave four hosts, in order of first registration: lower-cased, without user, port
  // or brackets, and with IPv6 in its short form. Compared before the lock below, because
  // tofu_hosts() takes the same mutex.
  EXPECT_EQ(tofu_hosts(), (std::vector<std::string>{"sip.example.test", "::1", "10.9.8.7", ""}));
  // Registering marks nothing for saving and pins nothing.
  std::lock_guard lock(pins->mutex);
  EXPECT_FALSE(pins->dirty);
  EXPECT_TRUE(pins->pins.empty());
  EXPECT_TRUE(pins->first_use_pins.empty());
}

TEST_F(CommandTest, ARelayWhoseListenerEndedIsReplaced) {
  std::string old_url;
  {
    // The listener runs on a runtime that then goes away, ending it.
    asio::io_context doomed;
    // The call returns although nothing has run doomed yet, so starting a relay does not wait for
    // work on the relay's own executor.
    auto url = call(upstream.url("/ws"), doomed.get_executor());
    ASSERT_TRUE(url);
    old_url = *url;
    // Runs the handlers that are ready and returns without blocking; the listener stays pending
    // until doomed is destroyed at the end of this block.
    doomed.poll();
    EXPECT_TRUE(relay_running(old_url));
    // This call passes the pool's executor, yet gets the relay that lives on doomed: reuse depends
    // on the upstream text.
    auto same = call(upstream.url("/ws"));
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, old_url);
  }
  EXPECT_FALSE(relay_running(old_url));
  // The text still matches the slot's entry, so a match alone is not enough for reuse; the
  // listener must also be alive.
  auto fresh = call(upstream.url("/ws"));
  ASSERT_TRUE(fresh) << fresh.error().message;
  EXPECT_NE(*fresh, old_url);
  EXPECT_TRUE(relay_running(*fresh));
  auto page = open_page(page_io.io, *fresh);
  ASSERT_TRUE(page.peer) << page.error;
  page.peer->send_text("hello again");
  auto far = upstream.plain();
  ASSERT_TRUE(far);
  auto text = far->log.wait("text");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->payload, "hello again");
}

}  // namespace
}  // namespace dlx::test
