#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "util/notifier.hpp"

namespace dlx {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Awaits `timer` for `d`; the loser of a race sees it cancelled.
asio::awaitable<int> sleep_then(std::chrono::milliseconds d, int value) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
  co_return value;
}

// Runs `body` on a fresh io_context to its end (bounded, so a lost wake-up
// fails instead of hanging).
template <typename Body>
void run(Body body) {
  asio::io_context io;
  Notifier wake(io.get_executor());
  bool done = false;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    co_await body(wake);
    done = true;
  }, [](std::exception_ptr e) { if (e) std::rethrow_exception(e); });
  io.run_for(10s);
  EXPECT_TRUE(done) << "the coroutine never finished";
}

TEST(Notifier, ManySignalsWhileNobodyWaitsWakeOneWait) {
  run([](Notifier& wake) -> asio::awaitable<void> {
    for (int i = 0; i < 5; ++i) wake.notify();
    auto first = co_await wake.race(sleep_then(5s, 1));
    EXPECT_FALSE(first.has_value()) << "the stored permit ends the wait at once";
    auto second = co_await wake.race(sleep_then(20ms, 2));
    EXPECT_EQ(second, 2) << "only one permit was stored";
    EXPECT_FALSE(wake.try_take());
  });
}

TEST(Notifier, ASignalWhileWaitingEndsTheWait) {
  run([](Notifier& wake) -> asio::awaitable<void> {
    asio::steady_timer later(co_await asio::this_coro::executor, 20ms);
    later.async_wait([&](auto) { wake.notify(); });
    auto got = co_await wake.race(sleep_then(5s, 1));
    EXPECT_FALSE(got.has_value());
    EXPECT_FALSE(wake.try_take()) << "the wait consumed the signal";
  });
}

TEST(Notifier, PlainWaitTakesTheStoredPermit) {
  run([](Notifier& wake) -> asio::awaitable<void> {
    wake.notify();
    wake.notify();
    co_await wake.wait();
    EXPECT_FALSE(wake.try_take());
  });
}

TEST(Notifier, ATimeoutLeavesNoPermitAndLosesNone) {
  run([](Notifier& wake) -> asio::awaitable<void> {
    auto got = co_await wake.race(sleep_then(10ms, 3));
    EXPECT_EQ(got, 3);
    EXPECT_FALSE(wake.try_take()) << "a wait that timed out made no permit";
    // A signal given right as the other side wins is kept for the next wait.
    for (int i = 0; i < 50; ++i) {
      auto r = co_await wake.race([&]() -> asio::awaitable<int> {
        wake.notify();
        co_return 4;
      }());
      EXPECT_EQ(r.has_value(), wake.try_take()) << "round " << i << ": a signal was lost or made up";
    }
  });
}

TEST(Notifier, ASignalAfterALostRaceIsStillStored) {
  // The race cancels its wait on the notifier; that must not stop later
  // signals given while the task is busy from being kept.
  run([](Notifier& wake) -> asio::awaitable<void> {
    for (int i = 0; i < 3; ++i) {
      auto timed_out = co_await wake.race(sleep_then(5ms, 1));
      EXPECT_EQ(timed_out, 1);
      wake.notify();
      auto woken = co_await wake.race(sleep_then(5s, 2));
      EXPECT_FALSE(woken.has_value()) << "round " << i << ": the signal was dropped";
    }
  });
}

TEST(Notifier, RaceWithVoidAwaitable) {
  run([](Notifier& wake) -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 10ms);
    auto got = co_await wake.race(timer.async_wait(asio::use_awaitable));
    EXPECT_TRUE(got.has_value()) << "the timer ended the wait";
  });
}

TEST(Notifier, SignalsFromOtherThreadsWakeAWaiterOnThePool) {
  asio::thread_pool pool(4);
  Notifier wake(pool.get_executor());
  for (int round = 0; round < 20; ++round) {
    auto woken = asio::co_spawn(pool, [&]() -> asio::awaitable<bool> {
      auto got = co_await wake.race(sleep_then(10s, 0));
      co_return !got.has_value();
    }, asio::use_future);
    std::thread signaller([&] {
      for (int i = 0; i < 3; ++i) wake.notify();
    });
    signaller.join();
    ASSERT_EQ(woken.wait_for(10s), std::future_status::ready) << "round " << round;
    EXPECT_TRUE(woken.get());
    (void)wake.try_take();  // a signal after the wake may be stored
  }
  pool.join();
}

}  // namespace
}  // namespace dlx
