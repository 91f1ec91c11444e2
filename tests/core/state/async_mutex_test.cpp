/*
 * Checks exclusion, hand-over and cancellation of the coroutine lock. The first test contends for
 * it from a four-thread pool. The others use an io_context on the test's own thread, so their
 * coroutines advance just while that context is being run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <vector>

#include "util/async_mutex.hpp"

namespace dlx {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(AsyncMutex, OneHolderAtATimeAcrossThreads) {
  asio::thread_pool pool(4);
  AsyncMutex mutex(pool.get_executor());
  int inside = 0, most = 0, total = 0;  // touched only under the mutex
  std::vector<std::future<void>> tasks;
  for (int i = 0; i < 40; ++i) {
    tasks.push_back(asio::co_spawn(pool, [&]() -> asio::awaitable<void> {
      for (int k = 0; k < 5; ++k) {
        auto guard = co_await mutex.lock();
        EXPECT_TRUE(guard.owns_lock());
        ++inside;
        // A second holder entering during the suspension below would raise inside, and so most, to
        // 2.
        most = std::max(most, inside);
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);  // suspend while holding
        ++total;
        --inside;
      }
    }, asio::use_future));
  }
  for (auto& t : tasks) ASSERT_EQ(t.wait_for(20s), std::future_status::ready);
  pool.join();
  EXPECT_EQ(most, 1);
  // 40 coroutines times 5 rounds gives 200; the plain ints are read after join(), when no pool
  // thread can still write them.
  EXPECT_EQ(total, 200);
}

TEST(AsyncMutex, TryLockAndReleaseByGuard) {
  asio::io_context io;
  AsyncMutex mutex(io.get_executor());
  auto first = mutex.try_lock();
  ASSERT_TRUE(first);
  EXPECT_FALSE(mutex.try_lock()) << "held";
  // Moving the guard out leaves the optional engaged, so first-> stays valid but owns nothing.
  AsyncMutex::Guard moved = std::move(*first);
  EXPECT_FALSE(first->owns_lock());
  EXPECT_FALSE(mutex.try_lock()) << "still held by the moved guard";
  moved.unlock();
  auto again = mutex.try_lock();
  EXPECT_TRUE(again) << "free after unlock";
}

TEST(AsyncMutex, AWaiterGetsTheLockWhenItIsReleased) {
  asio::io_context io;
  AsyncMutex mutex(io.get_executor());
  auto held = mutex.try_lock();
  bool got = false;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto guard = co_await mutex.lock();
    got = guard.owns_lock();
  }, asio::detached);
  io.run_for(20ms);
  // A context that has run out of work stays stopped until restart(), and the next run would
  // return at once.
  io.restart();
  EXPECT_FALSE(got) << "waits while held";
  // Destroying the guard releases the lock, yet the waiter resumes only inside the next run.
  held.reset();
  io.run_for(1s);
  EXPECT_TRUE(got);
}

TEST(AsyncMutex, ACancelledLockWaitTakesNothing) {
  using namespace asio::experimental::awaitable_operators;
  asio::io_context io;
  AsyncMutex mutex(io.get_executor());
  auto held = mutex.try_lock();
  bool timed_out = false;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    asio::steady_timer timer(io, 20ms);
    // The first side to succeed cancels the other; index 0 would be the guard, 1 is the timer.
    auto r = co_await (mutex.lock() || timer.async_wait(asio::use_awaitable));
    timed_out = r.index() == 1;
  }, asio::detached);
  io.run_for(2s);
  EXPECT_TRUE(timed_out);
  held.reset();
  EXPECT_TRUE(mutex.try_lock()) << "the abandoned wait did not keep the lock";
}

}  // namespace
}  // namespace dlx
