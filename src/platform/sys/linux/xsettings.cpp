/*
 * Walks the property's bytes once with a single cursor: a 12-byte header, then one record after
 * another, of which the string ones go into the map. Each step is checked against the given size
 * first, so a record that is cut short ends the loop and the entries gathered so far are returned.
 */
#include "platform/sys/linux/xsettings.h"

namespace sys {

std::map<std::string, std::string> ParseXSettingsStrings(const std::uint8_t* data, std::size_t size) {
  std::map<std::string, std::string> out;
  if (!data || size < 12) return out;
  const bool big = data[0] == 1;  // MSBFirst; LSBFirst is 0
  if (data[0] > 1) return out;
  size_t at = 0;
  auto u16 = [&](size_t p) -> std::uint32_t {
    return big ? (std::uint32_t(data[p]) << 8 | data[p + 1]) : (std::uint32_t(data[p + 1]) << 8 | data[p]);
  };
  auto u32 = [&](size_t p) -> std::uint32_t {
    return big ? (std::uint32_t(data[p]) << 24 | std::uint32_t(data[p + 1]) << 16 | std::uint32_t(data[p + 2]) << 8 | data[p + 3])
               : (std::uint32_t(data[p + 3]) << 24 | std::uint32_t(data[p + 2]) << 16 | std::uint32_t(data[p + 1]) << 8 | data[p]);
  };
  // Subtracting from size, not adding to the cursor, keeps a huge length from wrapping the test.
  auto have = [&](size_t n) { return n <= size && at <= size - n; };
  // Names and strings are filled up to a multiple of four: a length of 5 takes 8 bytes.
  auto padded = [](std::uint32_t n) { return (std::size_t(n) + 3) & ~std::size_t(3); };
  const std::uint32_t count = u32(8);
  at = 12;
  for (std::uint32_t i = 0; i < count && i < 4096; ++i) {
    if (!have(4)) break;
    const std::uint8_t type = data[at];
    const std::uint32_t nameLen = u16(at + 2);
    at += 4;
    if (!have(padded(nameLen))) break;
    std::string name(reinterpret_cast<const char*>(data + at), nameLen);
    at += padded(nameLen);
    if (!have(4)) break;
    at += 4;  // the serial of its last change
    if (type == 0) {  // integer
      if (!have(4)) break;
      at += 4;
    } else if (type == 1) {  // string
      if (!have(4)) break;
      const std::uint32_t len = u32(at);
      at += 4;
      if (len > (1u << 20) || !have(padded(len))) break;
      out[name] = std::string(reinterpret_cast<const char*>(data + at), len);
      at += padded(len);
    } else if (type == 2) {  // colour: four 16-bit channels
      if (!have(8)) break;
      at += 8;
    } else {
      // The size of an unknown value is not known, so the next record cannot be found.
      break;
    }
  }
  return out;
}

}  // namespace sys
