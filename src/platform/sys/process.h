// The running processes: a snapshot of them (read from /proc here), this process and its threads.
#pragma once

#include <string>
#include <vector>

namespace sys {

struct TProcessEntry {
  std::string ExeFile;      // the executable's file name, without folder
  std::string FullPath;     // the main module's full path; empty when it cannot be read
  std::string CommandLine;  // arguments joined by spaces; empty when it cannot be read
  int PID = 0;
  int ParentPID = 0;
  int Threads = 0;
  int Priority = 0;  // the scheduling priority as /proc reports it
};

// Every process visible to this user, in ascending process id order. procRoot is for tests.
std::vector<TProcessEntry> ProcessSnapshot(const std::string& procRoot = "/proc");
// One process by its id, read the same way; false when it is not there (or has just gone).
bool ReadProcessEntry(int pid, TProcessEntry& out, const std::string& procRoot = "/proc");

// This process's id.
int CurrentProcessId();
// Whether a process of that id runs now.
bool ProcessRunning(int pid);
// Asks the process to end (force: ends it at once); false when it could not be asked.
bool EndProcess(int pid, bool force);
// Gives memory the program has freed back to the system where the allocator keeps it for later
// (large blocks freed by threads that decoded pictures, say).
void ReleaseFreedMemory();
// The calling thread's sleeps end as close to when they were asked for as the system allows.
void UseFineSleepsOnThisThread();

}  // namespace sys
