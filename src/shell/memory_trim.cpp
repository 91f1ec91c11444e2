#include "shell/memory_trim.hpp"

#include <malloc.h>

namespace dlx {

namespace {
constexpr std::size_t large_answer_bytes = 256 * 1024;
// Long enough for a screen's reads and their redraw to be over.
constexpr int quiet_ms = 2000;
// The allocator's own ceilings for these two settings.
constexpr int largest_heap_allocation = 32 * 1024 * 1024;
constexpr int kept_before_trim = 64 * 1024 * 1024;
}  // namespace

MemoryTrim::MemoryTrim(QObject* parent) : QObject(parent) {
  quiet_.setSingleShot(true);
  quiet_.setInterval(quiet_ms);
  QObject::connect(&quiet_, &QTimer::timeout, this, [] { malloc_trim(0); });
}

void MemoryTrim::keep_freed_memory_until_trimmed() {
  mallopt(M_MMAP_THRESHOLD, largest_heap_allocation);
  mallopt(M_TRIM_THRESHOLD, kept_before_trim);
}

void MemoryTrim::answered(std::size_t bytes) {
  if (bytes >= large_answer_bytes) quiet_.start();
}

}  // namespace dlx
