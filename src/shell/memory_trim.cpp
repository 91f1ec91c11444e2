#include "shell/memory_trim.hpp"

#include <malloc.h>

namespace dlx {

namespace {
constexpr std::size_t large_answer_bytes = 256 * 1024;
// Long enough for a screen's reads and their redraw to be over.
constexpr int quiet_ms = 2000;
}  // namespace

MemoryTrim::MemoryTrim(QObject* parent) : QObject(parent) {
  quiet_.setSingleShot(true);
  quiet_.setInterval(quiet_ms);
  QObject::connect(&quiet_, &QTimer::timeout, this, [] { malloc_trim(0); });
}

void MemoryTrim::answered(std::size_t bytes) {
  if (bytes >= large_answer_bytes) quiet_.start();
}

}  // namespace dlx
