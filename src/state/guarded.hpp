// A value that is only reachable under its own mutex. The state's fields
// use it so that the lock rules are followed by construction: you get the
// value with its lock (`lock()`), or run a function under it (`with`).
// Take one guard at a time; the program's only nestings are the session
// before the store, the session before the status (and session, store,
// status), and the relay slot before the pin store.
#pragma once
#include <mutex>
#include <optional>
#include <utility>

namespace dlx {

// Called under the lock whenever a guarded value is handed out by `lock` or
// `with` (not by the probe `try_lock`); a type that numbers its versions
// overloads it.
template <typename T>
void on_guarded_access(T&) {}

template <typename T>
class Guarded {
 public:
  // The value with its lock held for as long as the object lives.
  class Ref {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    T& get() const { return *value_; }

   private:
    friend class Guarded;
    Ref(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    Ref(std::unique_lock<std::mutex> lock, T& value) : lock_(std::move(lock)), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  template <typename... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  [[nodiscard]] Ref lock() {
    Ref ref(mutex_, value_);
    on_guarded_access(value_);
    return ref;
  }

  // The value with its lock, or nothing when someone else holds it.
  [[nodiscard]] std::optional<Ref> try_lock() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return Ref(std::move(lock), value_);
  }

  // Runs fn(value) under the lock and returns what it returns.
  template <typename F>
  decltype(auto) with(F&& fn) {
    std::lock_guard guard(mutex_);
    on_guarded_access(value_);
    return std::forward<F>(fn)(value_);
  }

  // A copy taken under the lock.
  T copy() {
    std::lock_guard guard(mutex_);
    return value_;
  }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace dlx
