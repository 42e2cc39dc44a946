// The running processes as Windows lists them.
#include "platform/sys/process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

TEST(WindowsProcesses, ThisProcessIsListedWithItsImage) {
  const int self = sys::CurrentProcessId();
  EXPECT_EQ(self, static_cast<int>(GetCurrentProcessId()));
  bool seen = false;
  for (const sys::TProcessEntry& e : sys::ProcessSnapshot())
    if (e.PID == self) {
      seen = true;
      EXPECT_EQ(e.ExeFile, "system_tests.exe");
      EXPECT_GE(e.Threads, 1);
    }
  EXPECT_TRUE(seen);
  sys::TProcessEntry me;
  ASSERT_TRUE(sys::ReadProcessEntry(self, me));
  // The full path as the system names the image.
  ASSERT_GE(me.FullPath.size(), 17u);
  // 17 counts the backslash and the 16 characters of system_tests.exe; the size check above keeps
  // the subtraction from wrapping below zero.
  EXPECT_EQ(me.FullPath.substr(me.FullPath.size() - 17), "\\system_tests.exe");
  EXPECT_TRUE(sys::ProcessRunning(self));
}

// The child of the next test: this program, waiting to be ended.
TEST(WindowsProcesses, DISABLED_WaitToBeEnded) { Sleep(60000); }

TEST(WindowsProcesses, AnEndedProcessIsNotRunning) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The quotes keep a path with spaces one argument; the string is not const because
  // CreateProcessW may write into its command line buffer.
  std::wstring command = std::wstring(L"\"") + self +
                         L"\" --gtest_filter=WindowsProcesses.DISABLED_WaitToBeEnded --gtest_also_run_disabled_tests";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                             &pi));
  const int pid = static_cast<int>(pi.dwProcessId);
  EXPECT_TRUE(sys::ProcessRunning(pid));
  sys::TProcessEntry child;
  ASSERT_TRUE(sys::ReadProcessEntry(pid, child));
  EXPECT_EQ(child.ParentPID, sys::CurrentProcessId());
  EXPECT_TRUE(sys::EndProcess(pid, true));
  // Termination may complete after EndProcess returns, so wait up to 10 seconds before asking
  // whether the process still runs.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  // pi.hProcess is still open, so the ended process's object and id remain: the id cannot have
  // been reused, and ProcessRunning must answer false though the object exists.
  EXPECT_FALSE(sys::ProcessRunning(pid));
  EXPECT_FALSE(sys::ProcessRunning(0));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace
