// The themed hint windows: size of a hint and the colours it paints in.
#include "lumo/tooltip.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <string>

#include "../platform/ui/ui_fixture.h"
#include "lumo/thememanager.h"

namespace lumo {
namespace {

class TooltipTest : public ui::test::UiTest {};

TEST_F(TooltipTest, HintRectAndColours) {
  CreateThemeManager();
  FXLightTooltip light(nullptr);
  FXDarkTooltip dark(nullptr);
  EXPECT_EQ(light.BackColor, 0xF3F3F3u);
  EXPECT_EQ(light.BorderColor, 0xFBFBFBu);
  EXPECT_EQ(dark.BackColor, 0x202020u);
  gfx::TCanvas c;
  c.Font()->Assign(light.Font());
  ui::TPoint e = c.TextExtent("52.3");
  ui::TRect r = light.CalcHintRect(300, "52.3");
  EXPECT_EQ(r.Width(), e.X + 18);
  EXPECT_EQ(r.Height(), e.Y + 14);
  light.BorderThickness = 0;
  r = light.CalcHintRect(300, "52.3");
  EXPECT_EQ(r.Width(), e.X + 14);
  // A long text wraps within the width asked for.
  r = light.CalcHintRect(80, "a hint that is much too long for one short line");
  EXPECT_LE(r.Width(), 80 + 14);
  EXPECT_GT(r.Height(), e.Y + 14);
  // Shown: light grey text on the dark one, dark grey on the light one.
  for (FXCustomTooltip* t : std::initializer_list<FXCustomTooltip*>{&light, &dark}) {
    t->ActivateHint({100, 100, 180, 130}, "██");
    Pump();
    unsigned char px[4];
    host->CaptureScreen({100 + 10, 100 + 15, 111, 116}, px, 4);
    TColor text = TColor(px[2]) | TColor(px[1]) << 8 | TColor(px[0]) << 16;
    EXPECT_EQ(text, t == &light ? 0x202020u : 0xF3F3F3u);
    t->ReleaseHandle();
  }
  FreeThemeManager();
}

// The drop shadow: softest at its ends, darkest beside the window, nothing over the window itself.
TEST(DropShadow, Darkness) {
  const int w = 80, h = 30, s = 5;
  struct Case {
    int x, y, alpha;
  } cases[] = {{10, 10, 0}, {w - 1, h - 1, 0}, {w, 15, 64}, {w + 1, 15, 64}, {w + 2, 15, 48}, {w + 4, 15, 16},
               {40, h, 64}, {40, h + 4, 16}, {w, 0, 32}, {w + 2, 0, 28}, {0, h, 32}, {w + 4, h + 4, 0}};
  for (const Case& c : cases) EXPECT_EQ(ui::DropShadowAlpha(c.x, c.y, w, h, s), c.alpha) << c.x << "," << c.y;
  EXPECT_EQ(ui::DropShadowAlpha(w, 15, w, h, 0), 0) << "no margin, no shadow";
}

// The shadow darkens what lies beneath the hint, also where the hint itself was a moment ago; with
// ShowShadow off the window is only the hint.
TEST_F(TooltipTest, TheShadowDarkensWhatLiesBeneath) {
  CreateThemeManager();
  auto* form = MakeForm(500, 300);
  form->SetColor(0xC06030);
  Pump();
  auto screen = [&](int x, int y) {
    unsigned char px[4];
    host->CaptureScreen({x, y, x + 1, y + 1}, px, 4);
    return std::array<int, 3>{px[2], px[1], px[0]};  // R, G, B
  };
  const auto under = screen(300, 200);
  ASSERT_EQ(under, (std::array<int, 3>{0x30, 0x60, 0xC0}));
  auto darkened = [&](int alpha) {
    std::array<int, 3> out{};
    for (int i = 0; i < 3; ++i) out[size_t(i)] = under[size_t(i)] * (255 - alpha) / 255;
    return out;
  };
  auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(a[size_t(i)] - b[size_t(i)]) > 1) return false;
    return true;
  };
  FXLightTooltip tip(nullptr);
  tip.ActivateHint({300, 200, 380, 230}, "52.3");
  Pump();
  ui::TRect native = host->Find(host->WindowAt(382, 215))->Bounds;
  EXPECT_EQ(native, (ui::TRect{300, 200, 385, 235})) << "the window holds the shadow";
  EXPECT_TRUE(near(screen(381, 215), darkened(ui::DropShadowAlpha(81, 15, 80, 30, 5))));
  EXPECT_TRUE(near(screen(340, 233), darkened(ui::DropShadowAlpha(40, 33, 80, 30, 5))));
  EXPECT_TRUE(near(screen(383, 201), darkened(ui::DropShadowAlpha(83, 1, 80, 30, 5))));
  EXPECT_EQ(screen(340, 215)[0], 0xF3) << "the hint's own body";
  // Moved left while shown: its new shadow falls where its body was.
  tip.ActivateHint({260, 200, 340, 230}, "52.3");
  Pump();
  EXPECT_TRUE(near(screen(341, 215), darkened(ui::DropShadowAlpha(81, 15, 80, 30, 5))))
      << "not the old hint's pixels";
  tip.ReleaseHandle();
  tip.ShowShadow = false;
  tip.ActivateHint({300, 200, 380, 230}, "52.3");
  Pump();
  EXPECT_EQ(host->Find(host->WindowAt(370, 215))->Bounds, (ui::TRect{300, 200, 380, 230}));
  EXPECT_EQ(screen(381, 215), under);
  tip.ReleaseHandle();
  FreeThemeManager();
}

}  // namespace
}  // namespace lumo

#include "lumo/hint.h"

namespace lumo {
namespace {
TEST_F(TooltipTest, HintPopupCentresOnItsPointAndHidesAfterItsTime) {
  FXHintPopup hint;
  hint.Text = "52.3";
  hint.CenterToPosition = true;
  hint.ShowAtPoint({500, 300});
  Pump();
  ui::TRect r = hint.Window().BoundsRect();
  EXPECT_EQ(r.Left, 500 - r.Width() / 2);
  EXPECT_EQ(r.Top, 300 - r.Height() / 2);
  EXPECT_TRUE(hint.IsVisible());
  hint.Duration = 200;
  hint.SetAutoHide(false);
  hint.Show();  // stays until auto-hide comes back on
  app->RunFor(300);
  EXPECT_TRUE(hint.IsVisible());
  hint.SetAutoHide(true);
  for (int i = 0; i < 100 && hint.IsVisible(); ++i) app->RunFor(10);
  EXPECT_FALSE(hint.IsVisible());
  hint.MaxWidth = 60;
  hint.Text = "a text much longer than sixty pixels";
  hint.Show();
  Pump();
  EXPECT_GT(hint.Window().Height(), r.Height()) << "wrapped into several lines";

  // At the desktop's scale when shown: twice the size at 2, text and margins (the text within a
  // pixel or two of rounding), and its own size again at 1.
  hint.MaxWidth = 200;
  hint.Text = "52.3";
  std::map<std::string, ui::TRect> seen;
  for (const char* scale : {"1", "2", "1"}) {
    setenv("MIXER_SCALE", scale, 1);
    hint.Show();
    Pump();
    const ui::TRect now = hint.Window().BoundsRect();
    if (seen.count(scale)) {
      EXPECT_EQ(now, seen[scale]) << "back at 1";
    }
    seen[scale] = now;
  }
  unsetenv("MIXER_SCALE");
  EXPECT_NEAR(seen["2"].Width(), 2 * seen["1"].Width(), 3);
  EXPECT_NEAR(seen["2"].Height(), 2 * seen["1"].Height(), 3);
}
}  // namespace
}  // namespace lumo
