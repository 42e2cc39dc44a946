/*
 * Detects Wine by looking up an ntdll export that Windows itself lacks.
 */
#include "wine.h"

#ifdef _WIN32
#include <windows.h>

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#else
bool UnderWine() { return false; }
#endif
