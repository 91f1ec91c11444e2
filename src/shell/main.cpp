// The process entry: the Qt shell, run by the program's start-up.
#include <cstdio>
#include <cstdlib>

#include "lib/startup.hpp"
#include "shell/memory_trim.hpp"
#include "shell/qt_shell.hpp"

int main(int argc, char** argv) {
  dlx::MemoryTrim::keep_freed_memory_until_trimmed();
  auto shell = dlx::make_qt_shell(argc, argv);
  const int code = dlx::run(*shell);
  // The window and the web engine shut down in order (the profile writes
  // its storage); the core's detached tasks are still running and hold the
  // state, so the process ends here without running static destructors
  // under them. Everything the program keeps is already on disk.
  shell.reset();
  std::fflush(nullptr);
  std::_Exit(code);
}
