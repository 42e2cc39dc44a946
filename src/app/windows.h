// The process snapshot of the mixer: one entry per running process with its executable, and the
// icon its executable shows.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/pictures.h"

namespace vexo {

struct TProcess {
  std::string Module;    // the executable's file name
  std::string FileName;  // the main module's full path; empty when the process cannot be read
  std::string Command;   // the command line (never read by the mixer)
  int PID = 0;
  int ParentPID = 0;
  int Modules = 0;
  int Threads = 0;
  int Priority = 0;
  int Flags = 0;

  // The icon the desktop shows for FileName as a picture with its transparency; null when the
  // file does not exist or has none.
  std::unique_ptr<gfx::TPngImage> GetIcon() const;
  // Ask the process to end, or end it; signals only, no command is run.
  bool CloseProcess() const;
  bool KillProcess() const;
};

std::vector<TProcess> GetProcessList();
// Takes a snapshot ahead, on any thread, for the next GetProcessList to return: at start-up it is
// taken beside the window's creation, once the sound server's first state is in (so every process
// of a stream in it is in the snapshot; later streams look their process up by itself).
void PrepareProcessList();
// One process by its id; none when it is not running.
std::optional<TProcess> GetProcess(int PID);

}  // namespace vexo
