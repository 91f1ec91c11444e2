// Fakes of the shell's ports for the core's tests: an event sink that records
// what was emitted, and a credential store held in memory. Both can be told
// to fail, so tests can show what the core does when the shell lets it down.
// Thread-safe: the core calls them from worker threads.
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/ports.hpp"

namespace dlx {

struct RecordedEvent {
  std::string event;
  std::string payload;
  bool operator==(const RecordedEvent&) const = default;
};

class RecordingEventSink : public EventSink {
 public:
  Result<void> emit(std::string_view event, std::string_view payload_json) override {
    RecordedEvent recorded{std::string(event), std::string(payload_json)};
    std::function<void(const RecordedEvent&)> hook;
    std::optional<std::string> failure;
    {
      std::lock_guard lock(mutex_);
      ++attempts_;
      hook = on_emit_;
      failure = fail_;
      if (!failure) events_.push_back(recorded);
    }
    if (hook) hook(recorded);
    if (failure) return fail(*failure);
    return {};
  }

  // Runs on every emit, outside the sink's own lock (for instance to check
  // that the caller holds none of its locks).
  void set_on_emit(std::function<void(const RecordedEvent&)> hook) {
    std::lock_guard lock(mutex_);
    on_emit_ = std::move(hook);
  }

  // From now on every emit fails with `message` (and records nothing); nullopt heals it.
  void set_failure(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    fail_ = std::move(message);
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The payloads of one event, in order.
  std::vector<std::string> payloads(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (e.event == event) out.push_back(e.payload);
    return out;
  }
  std::size_t count(std::string_view event) const { return payloads(event).size(); }
  std::optional<std::string> last(std::string_view event) const {
    auto all = payloads(event);
    if (all.empty()) return std::nullopt;
    return all.back();
  }
  // Every emit call, failed ones included.
  std::size_t attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    attempts_ = 0;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  std::optional<std::string> fail_;
  std::function<void(const RecordedEvent&)> on_emit_;
  std::size_t attempts_ = 0;
};

class MemoryCredentialStore : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(std::string_view service, std::string_view user) override {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (read_error_) return fail(*read_error_);
    if (read_back_) return std::optional<std::string>(*read_back_);
    auto it = entries_.find(key(service, user));
    if (it == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Result<void> write(std::string_view service, std::string_view user, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    ++writes_;
    if (write_error_) return fail(*write_error_);
    if (forget_writes_) return {};
    entries_[key(service, user)] = std::string(secret);
    return {};
  }
  // Removing a missing entry succeeds, as the desktop's store does.
  Result<void> remove(std::string_view service, std::string_view user) override {
    std::lock_guard lock(mutex_);
    ++removes_;
    if (remove_error_) return fail(*remove_error_);
    entries_.erase(key(service, user));
    return {};
  }

  // Failure injection: an error text makes every such call fail; nullopt heals it.
  void fail_reads(std::optional<std::string> message) { set(read_error_, std::move(message)); }
  void fail_writes(std::optional<std::string> message) { set(write_error_, std::move(message)); }
  void fail_removes(std::optional<std::string> message) { set(remove_error_, std::move(message)); }
  // Every read answers `text` whatever is stored (a store that lies); nullopt heals it.
  void answer_reads_with(std::optional<std::string> text) { set(read_back_, std::move(text)); }

  // Writes succeed but keep nothing (the entry is missing when read back).
  void forget_writes(bool on) {
    std::lock_guard lock(mutex_);
    forget_writes_ = on;
  }

  // Direct access for arranging and checking, without counting as calls.
  void put(std::string_view service, std::string_view user, std::string_view secret) {
    std::lock_guard lock(mutex_);
    entries_[key(service, user)] = std::string(secret);
  }
  std::optional<std::string> get(std::string_view service, std::string_view user) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key(service, user));
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  std::size_t reads() const { return counter(reads_); }
  std::size_t writes() const { return counter(writes_); }
  std::size_t removes() const { return counter(removes_); }

 private:
  static std::pair<std::string, std::string> key(std::string_view service, std::string_view user) {
    return {std::string(service), std::string(user)};
  }
  void set(std::optional<std::string>& slot, std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    slot = std::move(value);
  }
  std::size_t counter(const std::size_t& c) const {
    std::lock_guard lock(mutex_);
    return c;
  }

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::optional<std::string> read_error_, write_error_, remove_error_, read_back_;
  bool forget_writes_ = false;
  std::size_t reads_ = 0, writes_ = 0, removes_ = 0;
};

}  // namespace dlx
