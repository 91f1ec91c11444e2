// Hands freed memory back to the system once a burst of large answers is
// over. The allocator keeps what a read of a big table freed (its rows as
// JSON, a few MiB each time) for reuse, spread over the arenas of every
// thread that built one; over a day of screens that is tens of MiB the
// program holds for nothing.
#pragma once
#include <QObject>
#include <QTimer>
#include <cstddef>

namespace dlx {

class MemoryTrim : public QObject {
 public:
  explicit MemoryTrim(QObject* parent = nullptr);
  // Told the size of each answer; a large one starts the wait again.
  void answered(std::size_t bytes);
  // Called once, before any thread starts: freed memory stays in the heap
  // until the next trim. Otherwise a large answer's buffers go back to the
  // system as they are freed, and the next answer faults every page in
  // again, which costs more than the read itself.
  static void keep_freed_memory_until_trimmed();

 private:
  QTimer quiet_;
};

}  // namespace dlx
