/*
 * Reads the user's decimal separator once per process, with a point as the fallback.
 */
#include "platform/sys/strings.h"

#include <windows.h>

#include "platform/sys/windows/wide.h"

namespace sys {

std::string UserDecimalSeparator() {
  static const std::string separator = [] {
    wchar_t sep[8] = {};
    const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, sep, 8);
    // The count includes the terminator: 2 means one character.
    return n > 1 ? Narrow(std::wstring_view(sep, static_cast<size_t>(n - 1))) : std::string(".");
  }();
  return separator;
}

}  // namespace sys
