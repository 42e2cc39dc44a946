// The XSETTINGS property as settings managers write it, and as a hostile one might.
#include "platform/sys/linux/xsettings.h"

#include <gtest/gtest.h>

#include <vector>

namespace sys {
namespace {

using TBytes = std::vector<std::uint8_t>;

// A property in either byte order: an integer, a string and a colour setting.
struct TWriter {
  // Selects the byte order for u16 and u32; single bytes and text are unaffected.
  bool big;
  TBytes b;
  void u8(std::uint8_t v) { b.push_back(v); }
  void u16(std::uint32_t v) {
    if (big) b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
  }
  void u32(std::uint32_t v) {
    if (big) b.insert(b.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    else b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
  }
  // Pads on the size of the whole buffer, not of the string, which works because each string
  // starts on a multiple of four. The seven bytes of "Xft/DPI" get one zero.
  void text(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    while (b.size() % 4) b.push_back(0);
  }
  void head(int type, const std::string& name) {
    u8(std::uint8_t(type));
    u8(0);
    // The length counts the name without its padding, so 7 for "Xft/DPI" although text writes 8
    // bytes.
    u16(std::uint32_t(name.size()));
    text(name);
    u32(7);  // last-change serial
  }
};

TBytes Sample(bool big) {
  TWriter w{big, {}};
  w.u8(big ? 1 : 0);
  w.u8(0), w.u8(0), w.u8(0);
  w.u32(42);  // serial
  w.u32(3);
  w.head(0, "Xft/DPI");
  w.u32(98304);
  w.head(2, "Gtk/Colour");
  w.u32(0), w.u32(0);
  // The string setting comes last, so a reader reaches it only by stepping correctly over the
  // integer's 4 value bytes and the colour's 8.
  w.head(1, "Net/IconThemeName");
  w.u32(8);
  w.text("Papirus!");
  return w.b;
}

TEST(XSettings, StringsInBothByteOrdersAndWhatIsWholeOfABrokenOne) {
  for (bool big : {false, true}) {
    const TBytes b = Sample(big);
    auto s = ParseXSettingsStrings(b.data(), b.size());
    EXPECT_EQ(s.size(), 1u) << big;
    EXPECT_EQ(s["Net/IconThemeName"], "Papirus!") << big;
  }
  // The patch offsets below rely on this 100-byte little-endian sample: byte 11 is the top of the
  // count, 12 the first setting's type, and 88 the low byte of the string length, which 0xFF turns
  // from 8 into 255.
  TBytes b = Sample(false);
  struct TCase {
    const char* what;
    size_t keep;        // bytes kept
    int patchAt = -1;   // a byte changed
    std::uint8_t to = 0;
    size_t strings;
  } cases[] = {
      {"cut inside the string", b.size() - 3, -1, 0, 0},
      {"cut before the header ends", 8, -1, 0, 0},
      {"a byte order that does not exist", b.size(), 0, 7, 0},
      {"a string length far past the end", b.size(), int(b.size()) - 12, 0xFF, 0},
      {"an unknown setting type stops the reading", b.size(), 12, 9, 0},
      {"a count of four thousand million", b.size(), 11, 0xFF, 1},
  };
  for (const TCase& c : cases) {
    TBytes x(b.begin(), b.begin() + long(c.keep));
    if (c.patchAt >= 0) x[size_t(c.patchAt)] = c.to;
    EXPECT_EQ(ParseXSettingsStrings(x.data(), x.size()).size(), c.strings) << c.what;
  }
  EXPECT_TRUE(ParseXSettingsStrings(nullptr, 0).empty());
}

}  // namespace
}  // namespace sys
