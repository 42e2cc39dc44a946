/*
 * Checks, with plain numbers and no window, where a picture lands inside a rectangle for the
 * placement modes, and how the string helpers cut and search text. LayoutGraphicRects answers
 * through a vector that must hold only the latest result, so the tests pass one vector from call
 * to call. The string checks fix the position rules: counted from 1, in characters, both ends
 * included unless the last argument is true.
 */
#include "vexo/graphics.h"

#include <gtest/gtest.h>

#include "lumo/arrayhelpers.h"
#include "lumo/stringutils.h"
#include "vexo/arrayhelpers.h"

namespace vexo {
namespace {

using ui::TRect;

// The Fit modes scale by 2 (200 / 100), the Fill modes by 4 (200 / 50). A filled picture is then
// 400 wide, 200 too many: CenterFill puts half of the excess on the left (-100), Center3Fill a
// third, cut to -66.
TEST(LayoutGraphicRects, PlacementModesForA100x50Picture) {
  struct Case {
    TDrawMode mode;
    TRect expected;
  } cases[] = {
      {TDrawMode::Fit, {0, 0, 200, 100}},        {TDrawMode::CenterFit, {0, 50, 200, 150}},
      {TDrawMode::Fill, {0, 0, 400, 200}},       {TDrawMode::CenterFill, {-100, 0, 300, 200}},
      {TDrawMode::Center3Fill, {-66, 0, 334, 200}}, {TDrawMode::Center, {50, 75, 150, 125}},
      {TDrawMode::Normal, {0, 0, 100, 50}},      {TDrawMode::Stretch, {0, 0, 200, 200}},
  };
  for (const auto& c : cases) {
    std::vector<TRect> r;
    LayoutGraphicRects({0, 0, 200, 200}, 100, 50, c.mode, 0, r);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], c.expected) << static_cast<int>(c.mode);
  }
  std::vector<TRect> r;
  LayoutGraphicRects({0, 0, 200, 200}, 100, 50, TDrawMode::Normal, 5, r);
  EXPECT_EQ(r[0], (TRect{5, 5, 95, 45}));  // the margin shrinks every side
  LayoutGraphicRects({0, 0, 200, 200}, 0, 50, TDrawMode::Fit, 0, r);
  EXPECT_TRUE(r.empty());  // an empty picture places nothing
}

TEST(LayoutGraphicRects, TilesCoverTheRectangleAndAlwaysStartOne) {
  std::vector<TRect> r;
  LayoutGraphicRects({40, 0, 100, 30}, 30, 30, TDrawMode::Tile, 0, r);
  EXPECT_EQ(r, (std::vector<TRect>{{40, 0, 70, 30}, {70, 0, 100, 30}}));
  // The expected order is part of the check: row by row from the top, each row from left to right.
  LayoutGraphicRects({10, 10, 70, 70}, 30, 30, TDrawMode::Tile, 0, r);
  EXPECT_EQ(r, (std::vector<TRect>{{10, 10, 40, 40}, {40, 10, 70, 40}, {10, 40, 40, 70}, {40, 40, 70, 70}}));
  LayoutGraphicRects({0, 0, 0, 0}, 30, 30, TDrawMode::Tile, 0, r);
  EXPECT_EQ(r.size(), 1u);
}

TEST(StringHelpers, SplitCopyRemoveInsertIndex) {
  std::vector<std::string> parts;
  lumo::SplitAtSeparators("a  b", {" "}, parts);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "", "b"}));
  lumo::SplitAtSeparators("", {" "}, parts);
  EXPECT_EQ(parts, (std::vector<std::string>{""}));
  // The empty separator matches nothing, and a separator at the very end leaves an empty last
  // part.
  lumo::SplitAtSeparators("x,y;", {";", "", ","}, parts);  // the earliest separator wins
  EXPECT_EQ(parts, (std::vector<std::string>{"x", "y", ""}));

  EXPECT_EQ(lumo::CopySpan("abcdef", 2, 4, false), "bcd");
  EXPECT_EQ(lumo::CopySpan("abcdef", 2, 4, true), "c");
  // A start before the text is moved up to the first character.
  EXPECT_EQ(lumo::CopySpan("abcdef", -3, 2, false), "ab");
  EXPECT_EQ(lumo::RemoveSpan("abcdef", 2, 4), "aef");
  // Positions count characters, not bytes: "ä", "€" and "🎵" take two, three and four bytes.
  const std::string wide = "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\xB5z";  // ä € 🎵 z
  EXPECT_EQ(lumo::CopySpan(wide, 2, 3, false), "\xE2\x82\xAC\xF0\x9F\x8E\xB5");
  EXPECT_EQ(lumo::CopySpan(wide, 1, 3, true), "\xE2\x82\xAC");
  EXPECT_EQ(lumo::CopySpan(wide, 4, 9, false), "z");
  EXPECT_EQ(lumo::RemoveSpan(wide, 2, 3), "\xC3\xA4z");

  std::vector<std::string> items{"a", "c"};
  lumo::InsertString(items, 1, "b");
  EXPECT_EQ(items, (std::vector<std::string>{"a", "b", "c"}));
  // The result is the new item's index; an equal item at index 0 does not stop the addition.
  EXPECT_EQ(AddToStringArray(items, "a"), 3);
  EXPECT_EQ(IndexOfString(items, "a"), 0);
  EXPECT_EQ(IndexOfString(items, "A"), -1);
}

}  // namespace
}  // namespace vexo
