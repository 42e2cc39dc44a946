// The control-tree dump for tests outside the process: every top-level window with its
// controls as JSON.
#pragma once

#include <string>

namespace ui {

std::string DumpControlTrees();
// Writes through a temporary file and a rename, so a reader never sees half a file.
bool WriteFileAtomically(const std::string& path, const std::string& content);

}  // namespace ui
