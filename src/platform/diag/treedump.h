// The control-tree dump for tests outside the process: every top-level window with its
// controls as JSON.
#pragma once

#include <string>

namespace ui {

std::string DumpControlTrees();

}  // namespace ui
