/*
 * Loads the library once, whichever of Open, Symbol or Error comes first; a failed load keeps its
 * message and is not tried again.
 */
#include "platform/sys/linux/sharedlib.h"

#include <dlfcn.h>

namespace sys {

bool TSharedLibrary::Open() {
  std::call_once(FOnce, [this] {
    FHandle = dlopen(FName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!FHandle) {
      const char* e = dlerror();
      FError = e ? e : (FName + ": cannot be loaded");
    }
  });
  return FHandle != nullptr;
}

void* TSharedLibrary::Symbol(const char* name) { return Open() ? dlsym(FHandle, name) : nullptr; }

std::string TSharedLibrary::Error() {
  Open();
  return FError;
}

}  // namespace sys
