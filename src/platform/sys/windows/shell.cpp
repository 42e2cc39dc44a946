// Opening documents, addresses and programs through the Windows shell.
#include "platform/sys/shell.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/sys/windows/wide.h"

// Our own function of that name, not the header's alias of the wide one.
#undef ShellExecute

namespace sys {

bool ShellExecute(const std::string& Verb, const std::string& FileName, const std::string& Parameters,
                  const std::string& Directory, bool Show) {
  if (FileName.empty()) return false;
  const std::wstring verb = Widen(Verb), file = Widen(FileName), params = Widen(Parameters), dir = Widen(Directory);
  const HINSTANCE r = ::ShellExecuteW(nullptr, verb.empty() ? nullptr : verb.c_str(), file.c_str(),
                                    params.empty() ? nullptr : params.c_str(), dir.empty() ? nullptr : dir.c_str(),
                                    Show ? SW_SHOWNORMAL : SW_HIDE);
  // Above 32 is a success, by the function's own convention.
  return reinterpret_cast<INT_PTR>(r) > 32;
}

namespace {
// One argument as the C runtime's command-line parser splits it back.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}
}  // namespace

bool Spawn(const std::vector<std::string>& args, const std::string& Directory) {
  if (args.empty() || args[0].empty()) return false;
  std::wstring command;
  for (const std::string& a : args) command += (command.empty() ? L"" : L" ") + Quote(Widen(a));
  const std::wstring dir = Widen(Directory);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.empty() ? nullptr : dir.c_str(),
                      &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);  // the system reaps it
  return true;
}

bool IsExecutableFile(const std::string& path) {
  const std::wstring w = Widen(path);
  const DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return false;
  DWORD kind = 0;
  return GetBinaryTypeW(w.c_str(), &kind) != 0;
}

}  // namespace sys
