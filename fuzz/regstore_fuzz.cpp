// Any bytes as a hive file: parsing never crashes, and what parses writes back to a text that
// parses to the same text again.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sys/linux/regstore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<sys::TRegKeyNode> root;
  try {
    root = sys::ParseHive(text, "HKEY_CURRENT_USER");
  } catch (const sys::EStoreFormat&) {
    return 0;
  }
  std::string once = sys::SerializeHive(*root, "HKEY_CURRENT_USER");
  std::string twice = sys::SerializeHive(*sys::ParseHive(once, "HKEY_CURRENT_USER"), "HKEY_CURRENT_USER");
  if (once != twice) __builtin_trap();
  return 0;
}
