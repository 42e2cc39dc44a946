/*
 * Turns entries of the platform's process snapshot into TProcess values and finds the icon of a
 * process's executable. A list taken ahead by PrepareProcessList is parked under a lock; the next
 * GetProcessList moves it out and empties the slot, so it is handed out once and later calls take
 * a fresh snapshot. GetProcess reads one process directly and leaves the parked list alone.
 */
#include "app/windows.h"

#include <filesystem>
#include <mutex>

#include "platform/sys/fileicon.h"
#include "platform/sys/process.h"

namespace vexo {

std::unique_ptr<gfx::TPngImage> TProcess::GetIcon() const {
  std::error_code ec;
  // The error_code overload keeps a failing file check from throwing; such a failure counts as no
  // file.
  if (FileName.empty() || !std::filesystem::is_regular_file(FileName, ec)) return nullptr;
  sys::TBytes png;
  if (!sys::AssociatedIconPng(FileName, 0, png)) return nullptr;
  auto icon = std::make_unique<gfx::TPngImage>();
  icon->LoadFromBytes(png);  // a damaged picture raises; callers guard
  return icon;
}

bool TProcess::CloseProcess() const { return sys::EndProcess(PID, false); }
bool TProcess::KillProcess() const { return sys::EndProcess(PID, true); }

namespace {
TProcess FromEntry(const sys::TProcessEntry& e) {
  TProcess p;
  p.Module = e.ExeFile;
  p.FileName = e.FullPath;
  p.Command = e.CommandLine;
  p.PID = e.PID;
  p.ParentPID = e.ParentPID;
  p.Threads = e.Threads;
  p.Priority = e.Priority;
  return p;
}
}  // namespace

namespace {
std::mutex gPreparedLock;
std::optional<std::vector<TProcess>> gPrepared;

std::vector<TProcess> TakeProcessList() {
  std::vector<TProcess> out;
  for (const sys::TProcessEntry& e : sys::ProcessSnapshot()) out.push_back(FromEntry(e));
  return out;
}
}  // namespace

void PrepareProcessList() {
  auto list = TakeProcessList();
  // Locked only for the hand-over, so a slow snapshot does not hold up GetProcessList.
  std::lock_guard l(gPreparedLock);
  gPrepared = std::move(list);
}

std::vector<TProcess> GetProcessList() {
  {
    std::lock_guard l(gPreparedLock);
    if (gPrepared) {
      auto list = std::move(*gPrepared);
      gPrepared.reset();
      return list;
    }
  }
  return TakeProcessList();
}

std::optional<TProcess> GetProcess(int PID) {
  sys::TProcessEntry e;
  if (!sys::ReadProcessEntry(PID, e)) return std::nullopt;
  return FromEntry(e);
}

}  // namespace vexo
