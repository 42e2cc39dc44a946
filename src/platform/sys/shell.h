// Opening documents, addresses and programs the way the desktop does, without a shell.
#pragma once

#include <string>
#include <vector>

namespace sys {

// Opens FileName: an address or document through the desktop's opener (xdg-open), a program by
// its path or name with Parameters as one argument. "sndvol" names the desktop's own volume
// control (pavucontrol when installed). Verb "runas" is refused (no elevation here). Show is
// advisory. Returns false when nothing could be started.
bool ShellExecute(const std::string& Verb, const std::string& FileName, const std::string& Parameters,
                  const std::string& Directory, bool Show);

// Starts args[0] (looked up on PATH) with args, without a shell, in Directory when given; the child
// is reaped in the background. False when it could not be started.
bool Spawn(const std::vector<std::string>& args, const std::string& Directory = "");
// A regular file the user may execute.
bool IsExecutableFile(const std::string& path);

}  // namespace sys
