// The installed fonts on Windows, against the system's older listing of them (GDI's).
#include "platform/gfx/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <windows.h>

#include "platform/sys/windows/wide.h"

namespace {

int CALLBACK AddFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM param) {
  if (type & TRUETYPE_FONTTYPE && font->lfFaceName[0] != L'@')  // vertical variants are no families
    reinterpret_cast<std::set<std::string>*>(param)->insert(sys::Narrow(font->lfFaceName));
  return 1;
}

TEST(WindowsFonts, TheInstalledFamiliesAreTheSystems) {
  const std::vector<std::string> families = gfx::InstalledFontFamilies();
  ASSERT_FALSE(families.empty());
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
  EXPECT_EQ(std::adjacent_find(families.begin(), families.end()), families.end());
  // Nearly every TrueType family GDI lists: itself, or (GDI naming a weight or width of a
  // family as a family of its own: "DejaVu Sans Condensed") the family it belongs to. A few fonts
  // are named differently by the two (Wine: "NotoSerifTamilSlanted", a slant of "Noto Serif
  // Tamil"), never many.
  std::set<std::string> gdi;
  HDC dc = GetDC(nullptr);
  LOGFONTW all{};
  all.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(dc, &all, AddFamily, reinterpret_cast<LPARAM>(&gdi), 0);
  ReleaseDC(nullptr, dc);
  ASSERT_FALSE(gdi.empty());
  std::vector<std::string> missing;
  for (const std::string& f : gdi) {
    bool listed = std::binary_search(families.begin(), families.end(), f);
    for (size_t space = f.rfind(' '); !listed && space != std::string::npos && space > 0; space = f.rfind(' ', space - 1))
      listed = std::binary_search(families.begin(), families.end(), f.substr(0, space));
    if (!listed) missing.push_back(f);
  }
  EXPECT_LE(missing.size() * 50, gdi.size()) << ::testing::PrintToString(missing);
}

}  // namespace
