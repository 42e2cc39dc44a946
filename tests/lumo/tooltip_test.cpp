// The themed hint windows: size of a hint and the colours it paints in.
#include "lumo/tooltip.h"

#include <gtest/gtest.h>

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
}
}  // namespace
}  // namespace lumo
