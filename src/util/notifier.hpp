// The wake notifier: commands signal it to cut the sync task's waits short.
// It keeps at most one stored permit, so any number of signals given while
// nobody waits end exactly one later wait. `race` waits for a signal or for
// another operation, whichever ends first, and never loses a permit to the
// loser of the race.
//
// Both the notifier and the relay slot's mutex (async_mutex.hpp) rest on
// `AsyncPermit`, a single permit with a queue of waiters. It is written here
// rather than taken from Asio's capacity-1 concurrent_channel: in Boost 1.81
// a cancelled receive on a buffered channel leaves it refusing try_send
// until the next receive, so after one lost race every later signal given
// while the task was busy would be dropped.
#pragma once
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <list>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace dlx {

// One permit and the queue of those waiting for it. `release` hands the
// permit to the oldest waiter or stores it (a second stored permit is
// dropped); `async_acquire` takes it, waiting when there is none. A wait
// that is cancelled takes nothing. Completions never run inside `release`:
// they are posted to the waiter's executor. Thread-safe.
class AsyncPermit {
 public:
  explicit AsyncPermit(boost::asio::any_io_executor executor, bool stored = false)
      : executor_(std::move(executor)), stored_(stored) {}
  AsyncPermit(const AsyncPermit&) = delete;
  AsyncPermit& operator=(const AsyncPermit&) = delete;

  void release() {
    std::unique_lock lock(mutex_);
    if (waiters_.empty()) {
      stored_ = true;
      return;
    }
    Waiter first = std::move(waiters_.front());
    waiters_.pop_front();
    lock.unlock();
    complete(std::move(first), {});
  }

  bool try_acquire() {
    std::lock_guard lock(mutex_);
    return std::exchange(stored_, false);
  }

  // Completion signature void(boost::system::error_code): success with the
  // permit, operation_aborted when cancelled without it.
  template <typename Token>
  auto async_acquire(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [this](auto handler) {
          auto slot = boost::asio::get_associated_cancellation_slot(handler);
          boost::asio::any_io_executor executor = boost::asio::get_associated_executor(handler, executor_);
          start(Handler(std::move(handler)), slot, std::move(executor));
        },
        token);
  }

 private:
  using Handler = boost::asio::any_completion_handler<void(boost::system::error_code)>;
  struct Waiter {
    std::uint64_t id;
    Handler handler;
    boost::asio::executor_work_guard<boost::asio::any_io_executor> work;
  };

  void start(Handler handler, boost::asio::cancellation_slot slot, boost::asio::any_io_executor executor) {
    std::unique_lock lock(mutex_);
    Waiter waiter{++next_id_, std::move(handler), boost::asio::make_work_guard(executor)};
    if (std::exchange(stored_, false)) {
      lock.unlock();
      complete(std::move(waiter), {});
      return;
    }
    if (slot.is_connected()) {
      // Looked up by id: a cancellation that comes after the permit was
      // handed over finds nothing and does nothing.
      slot.assign([this, id = waiter.id](boost::asio::cancellation_type) { cancel(id); });
    }
    waiters_.push_back(std::move(waiter));
  }

  void cancel(std::uint64_t id) {
    std::unique_lock lock(mutex_);
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
      if (it->id == id) {
        Waiter waiter = std::move(*it);
        waiters_.erase(it);
        lock.unlock();
        complete(std::move(waiter), boost::asio::error::operation_aborted);
        return;
      }
    }
  }

  static void complete(Waiter waiter, boost::system::error_code ec) {
    auto executor = waiter.work.get_executor();
    boost::asio::post(executor, [handler = std::move(waiter.handler), ec]() mutable { std::move(handler)(ec); });
  }

  boost::asio::any_io_executor executor_;  // for handlers without an executor of their own
  std::mutex mutex_;
  bool stored_;
  std::list<Waiter> waiters_;  // oldest first
  std::uint64_t next_id_ = 0;
};

class Notifier {
 public:
  explicit Notifier(boost::asio::any_io_executor executor) : permit_(std::move(executor)) {}

  // Ends a pending wait, or stores the one permit; a second stored signal is dropped.
  void notify() { permit_.release(); }

  // Takes a stored permit without waiting; true when there was one.
  bool try_take() { return permit_.try_acquire(); }

  // Waits for a signal (or takes the stored permit at once). A cancelled
  // wait returns without taking one.
  boost::asio::awaitable<void> wait() {
    auto [ec] = co_await permit_.async_acquire(boost::asio::experimental::as_tuple(boost::asio::use_awaitable));
    (void)ec;
  }

  // Waits for a signal or for `other`, whichever ends first; the other wait is
  // cancelled. Gives nothing when the signal came first (its permit taken),
  // else the value of `other` (std::monostate for an awaitable<void>). A permit
  // taken while `other` was winning is put back for the next wait. An
  // exception of `other`, when it wins, is rethrown. T must be default
  // constructible (the losing side of a race yields a default value).
  template <typename T>
  auto race(boost::asio::awaitable<T> other)
      -> boost::asio::awaitable<std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>>> {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    namespace asio = boost::asio;
    auto executor = co_await asio::this_coro::executor;
    auto group = asio::experimental::make_parallel_group(
        permit_.async_acquire(asio::deferred), asio::co_spawn(executor, std::move(other), asio::deferred));
    if constexpr (std::is_void_v<T>) {
      auto [order, wake_ec, error] =
          co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
      if (order[0] == 0) co_return std::nullopt;
      if (!wake_ec) notify();
      if (error) std::rethrow_exception(error);
      co_return Value{};
    } else {
      auto [order, wake_ec, error, value] =
          co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
      if (order[0] == 0) co_return std::nullopt;
      if (!wake_ec) notify();
      if (error) std::rethrow_exception(error);
      co_return std::optional<Value>(std::move(value));
    }
  }

 private:
  AsyncPermit permit_;
};

}  // namespace dlx
