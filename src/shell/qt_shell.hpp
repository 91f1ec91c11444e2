// The Qt desktop shell behind the program's entry. Only this factory is
// visible to the entry, so nothing outside src/shell includes Qt.
#pragma once
#include <memory>

#include "lib/shell_app.hpp"

namespace dlx {

std::unique_ptr<Shell> make_qt_shell(int& argc, char** argv);

}  // namespace dlx
