// Whether the tests run under Wine, whose libraries leave out some of what Windows does.
#pragma once

#ifdef _WIN32
#include <windows.h>

inline bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#else
inline bool UnderWine() { return false; }
#endif
