#include "platform/sys/strings.h"

#include <langinfo.h>
#include <locale.h>

namespace sys {

std::string UserDecimalSeparator() {
  // Asked of a locale object made for the question; the process's locale is not touched.
  static const std::string separator = [] {
    std::string sep = ".";
    if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr))) {
      if (const char* r = nl_langinfo_l(RADIXCHAR, loc); r && *r) sep = r;
      freelocale(loc);
    }
    return sep;
  }();
  return separator;
}

}  // namespace sys
