// The control-tree dump for tests outside the process: every top-level window with its
// controls as JSON.
#pragma once

#include <string>

namespace ui {

class TApplication;

std::string DumpControlTrees();

// When MIXER_TREE_DUMP names a file, keeps it holding DumpControlTrees() while the application
// runs: rewritten atomically, at most every 100 ms, only when something changed. Nothing else
// changes when it is unset.
void DumpControlTreesWhereAsked(TApplication& App);

}  // namespace ui
