// The running processes on Windows: the tool-help snapshot, each process's image path asked of the
// process itself where this user may.
#include "platform/sys/process.h"

#include <windows.h>
#include <tlhelp32.h>
#include <timeapi.h>

#include <algorithm>
#include <malloc.h>

#include "platform/sys/windows/wide.h"

namespace sys {

namespace {

// The full path of a process's executable; empty when the process cannot be opened (another
// user's, or a protected one).
std::string ImagePath(DWORD pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return {};
  wchar_t path[MAX_PATH * 4];
  DWORD n = static_cast<DWORD>(std::size(path));
  std::string out = QueryFullProcessImageNameW(h, 0, path, &n) ? Narrow({path, n}) : std::string();
  CloseHandle(h);
  return out;
}

TProcessEntry FromSnapshot(const PROCESSENTRY32W& e) {
  TProcessEntry p;
  p.ExeFile = Narrow(e.szExeFile);
  p.PID = static_cast<int>(e.th32ProcessID);
  p.ParentPID = static_cast<int>(e.th32ParentProcessID);
  p.Threads = static_cast<int>(e.cntThreads);
  p.Priority = static_cast<int>(e.pcPriClassBase);
  p.FullPath = ImagePath(e.th32ProcessID);
  // Another process's command line is in its own memory, not offered by a documented call: left
  // empty ("cannot be read").
  return p;
}

template <class F>
void EachProcess(F f) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
    if (!f(e)) break;
  CloseHandle(snap);
}

}  // namespace

std::vector<TProcessEntry> ProcessSnapshot(const std::string&) {
  std::vector<TProcessEntry> out;
  EachProcess([&](const PROCESSENTRY32W& e) {
    out.push_back(FromSnapshot(e));
    return true;
  });
  std::sort(out.begin(), out.end(), [](const TProcessEntry& a, const TProcessEntry& b) { return a.PID < b.PID; });
  return out;
}

bool ReadProcessEntry(int pid, TProcessEntry& out, const std::string&) {
  bool found = false;
  EachProcess([&](const PROCESSENTRY32W& e) {
    if (static_cast<int>(e.th32ProcessID) != pid) return true;
    out = FromSnapshot(e);
    found = true;
    return false;
  });
  return found;
}

int CurrentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

bool ProcessRunning(int pid) {
  if (pid <= 0) return false;
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to open
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
}

namespace {
struct TCloseRequest {
  DWORD pid;
  bool asked = false;
};
BOOL CALLBACK AskToClose(HWND w, LPARAM param) {
  auto* r = reinterpret_cast<TCloseRequest*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  if (owner == r->pid && IsWindowVisible(w) && !GetWindow(w, GW_OWNER)) {
    if (PostMessageW(w, WM_CLOSE, 0, 0)) r->asked = true;
  }
  return TRUE;
}
}  // namespace

bool EndProcess(int pid, bool force) {
  if (pid <= 0) return false;
  if (!force) {
    // As the desktop asks a program to end: its top-level windows are told to close.
    TCloseRequest r{static_cast<DWORD>(pid)};
    EnumWindows(AskToClose, reinterpret_cast<LPARAM>(&r));
    return r.asked;
  }
  HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (!h) return false;
  const bool ok = TerminateProcess(h, 1) != 0;
  CloseHandle(h);
  return ok;
}

void ReleaseFreedMemory() { _heapmin(); }

void UseFineSleepsOnThisThread() {
  // The timer's resolution is the process's on Windows: asked once.
  static const bool once = [] { return timeBeginPeriod(1) == TIMERR_NOERROR; }();
  (void)once;
}

}  // namespace sys
