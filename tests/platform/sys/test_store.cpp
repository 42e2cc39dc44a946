/*
 * Builds a per-process registry key path or temporary folder path and clears whatever stands
 * there, at construction and again at destruction; nothing here creates the place itself.
 */
#include "platform/sys/test_store.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/sys/windows/wide.h"
#else
#include <unistd.h>

#include <filesystem>
#endif

namespace sys::test {

#ifdef _WIN32
TTestStorePlace::TTestStorePlace(const std::string& name)
    : FPlace("Software\\VolumeMixerTests\\" + name + "_" + std::to_string(GetCurrentProcessId())) {
  Remove();
}

void TTestStorePlace::Remove() const { RegDeleteTreeW(HKEY_CURRENT_USER, Widen(FPlace).c_str()); }
#else
TTestStorePlace::TTestStorePlace(const std::string& name)
    : FPlace((std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))).string()) {
  Remove();
}

void TTestStorePlace::Remove() const {
  // With an error_code, remove_all reports file system errors instead of throwing; the destructor
  // comes here too, and an exception leaving it would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(FPlace, ignored);
}
#endif

TTestStorePlace::~TTestStorePlace() { Remove(); }

}  // namespace sys::test
