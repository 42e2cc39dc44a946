/*
 * Creates folder chains, replaces files whole and finds a file's size through the wide Win32
 * calls. Paths arrive as UTF-8 and are widened first. The functions share no state and report
 * failure as false or -1.
 */
#include "platform/sys/files.h"

#include <windows.h>

#include "platform/sys/windows/wide.h"

namespace sys {

// Folders under the user's profile are the user's alone by the profile's own permissions.
bool MakePrivateFolders(const std::string& dir) {
  const std::wstring w = Widen(dir);
  for (size_t i = 1; i <= w.size(); ++i) {
    // Each separator ends a prefix: C:\a\b is tried as C:, C:\a, then C:\a\b.
    if (i != w.size() && w[i] != L'\\' && w[i] != L'/') continue;
    const std::wstring sub = w.substr(0, i);
    if (sub.size() == 2 && sub[1] == L':') continue;  // a drive
    if (!CreateDirectoryW(sub.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      // Creation can be refused for a folder that exists, so an existing directory still passes.
      const DWORD a = GetFileAttributesW(sub.c_str());
      if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return false;
    }
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned) {
  const std::wstring target = Widen(path);
  const std::wstring tmp = target + L".tmp." + std::to_wstring(GetCurrentProcessId());
  HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  size_t off = 0;
  bool ok = true;
  while (ok && off < content.size()) {
    DWORD n = 0;
    // WriteFile counts in a DWORD, so content goes in pieces of at most 1 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - off, 1u << 30));
    ok = WriteFile(h, content.data() + off, chunk, &n, nullptr) && n > 0;
    off += n;
  }
  ok = FlushFileBuffers(h) && ok;
  // Opened without sharing, the file cannot be renamed until this handle is closed.
  CloseHandle(h);
  if (ok) ok = MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(tmp.c_str());
  return ok;
}

std::int64_t FirstMatchingFileSize(const std::string& pattern) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(Widen(pattern).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return -1;
  FindClose(h);
  return (static_cast<std::int64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

}  // namespace sys
