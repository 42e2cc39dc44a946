// Opening documents, addresses and programs the way the desktop does, without a shell.
#pragma once

#include <string>

namespace sys {

// Opens FileName: an address or document through the desktop's opener (xdg-open), a program by
// its path or name with Parameters as one argument. "sndvol" names the desktop's own volume
// control (pavucontrol when installed). Verb "runas" is refused (no elevation here). Show is
// advisory. Returns false when nothing could be started.
bool ShellExecute(const std::string& Verb, const std::string& FileName, const std::string& Parameters,
                  const std::string& Directory, bool Show);

}  // namespace sys
