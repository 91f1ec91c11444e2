// An asynchronous mutex for Asio coroutines: a waiting task suspends instead
// of blocking a worker thread. The lock is the one permit of an AsyncPermit
// (notifier.hpp): locking takes it, unlocking puts it back, waiters get it
// in the order they came. A lock wait that is cancelled takes nothing.
#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <utility>

#include "util/notifier.hpp"

namespace dlx {

class AsyncMutex {
 public:
  // Holds the lock until it is destroyed or `unlock`ed; movable, not copyable.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        unlock();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    ~Guard() { unlock(); }
    bool owns_lock() const { return mutex_ != nullptr; }
    void unlock() {
      if (mutex_) std::exchange(mutex_, nullptr)->permit_.release();
    }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    AsyncMutex* mutex_ = nullptr;
  };

  explicit AsyncMutex(boost::asio::any_io_executor executor) : permit_(std::move(executor), true) {}

  // Waits for the lock. A cancelled wait gives an empty guard (no lock).
  boost::asio::awaitable<Guard> lock() {
    auto [ec] = co_await permit_.async_acquire(boost::asio::experimental::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return Guard{};
    co_return Guard{this};
  }

  // Takes the lock when it is free.
  std::optional<Guard> try_lock() {
    if (permit_.try_acquire()) return Guard{this};
    return std::nullopt;
  }

 private:
  AsyncPermit permit_;
};

}  // namespace dlx
