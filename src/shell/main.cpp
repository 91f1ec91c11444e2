// The process entry: the Qt shell, run by the program's start-up.
#include "lib/startup.hpp"
#include "shell/qt_shell.hpp"

int main(int argc, char** argv) {
  auto shell = dlx::make_qt_shell(argc, argv);
  return dlx::run(*shell);
}
