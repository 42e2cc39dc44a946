// The slider in the headless host: geometry, values by pointer, keys and properties, the centre
// dot's animation, the position hint and colours.
#include "lumo/slider.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lumo/graphics.h"
#include "themed_fixture.h"

namespace lumo {
namespace {

class SliderTest : public test::ThemedTest {
 protected:
  SliderTest() : ThemedTest(400, 300) {}
  void SetUp() override {
    ThemedTest::SetUp();
    s = new FXSlider(form);
    s->SetParent(form);
    s->SetBounds(20, 20, 225, 40);
    s->OnChange = [this](ui::TObject*) { events.push_back("change"); };
    s->OnChangeValue = [this](ui::TObject*) { events.push_back("value"); };
    Pump();
  }
  void PressAt(int x) {
    ui::TPoint p = At(s, x, 20);
    host->MouseMoveTo(p.X, p.Y);
    host->MouseDown(p.X, p.Y);
    Pump();
    host->MouseUp(p.X, p.Y);
    Pump();
  }
  FXSlider* s = nullptr;
  std::vector<std::string> events;
};

TEST_F(SliderTest, NewSliderGeometry) {
  FXSlider fresh(nullptr);
  EXPECT_EQ(fresh.Width(), 225);
  EXPECT_EQ(fresh.Height(), 40);
  EXPECT_EQ(fresh.Orientation(), FXOrientation::Horizontal);
  EXPECT_EQ(std::vector<std::int64_t>({fresh.Min(), fresh.Max(), fresh.Position()}), std::vector<std::int64_t>({0, 100, 0}));
  ui::TRect thumb = s->IconRect(), track = s->SliderRect();
  EXPECT_EQ(std::vector<int>({thumb.Left, thumb.Top, thumb.Width(), thumb.Height()}), std::vector<int>({0, 9, 22, 22}));
  EXPECT_EQ(std::vector<int>({track.Top, track.Height(), track.Width()}), std::vector<int>({17, 6, 225}));
  EXPECT_EQ(s->SliderFull().Width(), 11);
  EXPECT_EQ(s->CenterFill(), 50);  // a dot of Trunc(0.5 x 22) = 11, inset 5: 12 x 12
}

// Scaled on a shown window (the desktop's scale changing), the thumb keeps its place on the track
// at every value: at the end it stays inside the control.
TEST_F(SliderTest, ScalingKeepsTheThumbOnTheTrack) {
  for (std::int64_t value : {0, 40, 100}) {
    s->SetPosition(value);
    const ui::TRect before = s->IconRect();
    s->ChangeScale(192, 96, true);
    const ui::TRect after = s->IconRect();
    EXPECT_EQ(after.Width(), 2 * before.Width()) << value;
    EXPECT_EQ(after.Left, 2 * before.Left) << value;
    EXPECT_LE(after.Right, s->Width()) << value;
    s->ChangeScale(96, 192, true);
    EXPECT_EQ(s->IconRect(), before) << value;
  }
}

TEST_F(SliderTest, PressesDragsKeysAndProperties) {
  struct TCase {
    int x;
    std::int64_t value;
  } presses[] = {{11, 0}, {112, 50}, {214, 100}, {224, 100}};
  for (const TCase& c : presses) {
    PressAt(c.x);
    EXPECT_EQ(s->Position(), c.value) << "press at " << c.x;
  }
  // A drag follows the pointer: the value under it, the thumb centred on it.
  ui::TPoint from = At(s, 214, 20), to = At(s, 61, 20);
  host->MouseMoveTo(from.X, from.Y);
  host->MouseDown(from.X, from.Y);
  for (int x = from.X; x >= to.X; x -= 17) host->MouseMoveTo(x, from.Y);
  host->MouseMoveTo(to.X, to.Y);
  Pump();
  EXPECT_EQ(s->Position(), 25);  // Round(50 / 203 x 100) = 25
  EXPECT_EQ((s->IconRect().Left + s->IconRect().Right) / 2, 61);
  host->MouseUp(to.X, to.Y);
  Pump();

  events.clear();
  s->SetPosition(25);  // unchanged: nothing
  s->SetPosition(0);   // the property: OnChangeValue only
  EXPECT_EQ(events, (std::vector<std::string>{"value"}));
  events.clear();
  s->SetFocus();
  host->Key(ui::VK_LEFT);  // minus at Min: the value stays, both events fire
  Pump();
  EXPECT_EQ(s->Position(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"change", "value"}));
  EXPECT_TRUE(s->Focused()) << "the arrow key moved the value, not the focus";
  host->Key(ui::VK_RIGHT);
  Pump();
  EXPECT_EQ(s->Position(), 1);

  // Min = Max: percentage 0, thumb at the start, a press leaves the value.
  s->SetMin(5);
  s->SetMax(5);
  EXPECT_EQ(s->Position(), 5);
  EXPECT_EQ(s->GetPercentage(), 0.0);
  PressAt(150);
  EXPECT_EQ(s->Position(), 5);

  // Vertical: sizes swap, the minimum is at the top, up decreases and down increases.
  s->SetMax(100);
  s->SetPosition(50);
  s->SetOrientation(FXOrientation::Vertical);
  EXPECT_EQ(s->Width(), 40);
  EXPECT_EQ(s->Height(), 225);
  s->SetFocus();
  host->Key(ui::VK_UP);
  Pump();
  EXPECT_EQ(s->Position(), 49);
  host->Key(ui::VK_DOWN);
  host->Key(ui::VK_DOWN);
  Pump();
  EXPECT_EQ(s->Position(), 51);
}

// A drag that leaves the slider, however fast, still moves it: a pointer beyond either end sets
// that end, also beyond the window; where the button is released decides what is hovered after.
TEST_F(SliderTest, APointerBeyondAnEndSetsThatEnd) {
  struct TCase {
    const char* what;
    ui::TPoint to;  // relative to the slider
    std::int64_t value;
  } cases[] = {
      {"past the left end, outside the window", {-200, 20}, 0},
      {"past the right end, in the window", {300, 20}, 100},
      {"past the left end, above the slider", {-15, -10}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    s->SetPosition(50);
    const ui::TPoint from = At(s, 112, 20), to = At(s, c.to.X, c.to.Y);
    host->MouseMoveTo(from.X, from.Y);
    host->MouseDown(from.X, from.Y);
    host->MouseMoveTo(from.X + (to.X - from.X) / 4, from.Y);  // one step inside, then out at once
    host->MouseMoveTo(to.X, to.Y);
    Pump();
    EXPECT_EQ(s->Position(), c.value);
    EXPECT_EQ(s->InteractionState(), FXControlState::Press) << "still held";
    host->MouseUp(to.X, to.Y);
    Pump();
    EXPECT_EQ(s->Position(), c.value);
    EXPECT_EQ(s->InteractionState(), FXControlState::None) << "released outside: not hovered";
  }
}

TEST_F(SliderTest, CentreDotFollowsThePointerAndItsTimerStops) {
  ui::TPoint p = At(s, 11, 20);
  host->MouseMoveTo(p.X, p.Y);
  Pump();
  ASSERT_TRUE(LoopUntil([&] { return !s->FillTimerRunning(); }));
  EXPECT_EQ(s->CenterFill(), 65);
  host->MouseDown(p.X, p.Y);
  Pump();
  ASSERT_TRUE(LoopUntil([&] { return !s->FillTimerRunning(); }));
  EXPECT_EQ(s->CenterFill(), 45);
  host->MouseUp(p.X, p.Y);
  host->MouseMoveTo(390, 290);
  Pump();
  ASSERT_TRUE(LoopUntil([&] { return !s->FillTimerRunning(); }));
  EXPECT_EQ(s->CenterFill(), 50);
}

TEST_F(SliderTest, PositionHintTextAndPlace) {
  s->SetMax(1000000);
  s->OnHint = [](FXSlider* sender, std::string& hint) { hint = std::to_string(sender->Position() / 10000) + "%"; };
  PressAt(112);
  const FXHintPopup& hint = s->PositionHint();
  EXPECT_TRUE(hint.IsVisible());
  EXPECT_EQ(hint.Text, "49%");
  ui::TPoint centre = s->ClientToScreen({(s->IconRect().Left + s->IconRect().Right) / 2, (s->IconRect().Top + s->IconRect().Bottom) / 2});
  EXPECT_EQ(hint.Position.X, centre.X);
  EXPECT_EQ(hint.Position.Y, centre.Y - 44) << "two thumb sizes above the thumb";
  ui::TRect shown = hint.Window().BoundsRect();
  EXPECT_EQ((shown.Left + shown.Right) / 2, centre.X);
  // Leaving the slider lets the hint go after its second.
  host->MouseMoveTo(390, 290);
  Pump();
  ASSERT_TRUE(LoopUntil([&] { return !hint.IsVisible(); }));
  s->SetEnablePositionHint(false);
  PressAt(150);
  EXPECT_FALSE(hint.IsVisible());
}

// The arrow keys move the value also with Ctrl or Alt held (they never reached the slider then).
TEST_F(SliderTest, ArrowsWithCtrlOrAltMoveTheValue) {
  s->SetPosition(50);
  s->SetFocus();
  Pump();
  host->Key(ui::VK_RIGHT, ui::ssCtrl);
  Pump();
  EXPECT_EQ(s->Position(), 51);
  host->Key(ui::VK_LEFT, ui::ssAlt);
  host->Key(ui::VK_LEFT, ui::ssCtrl);
  Pump();
  EXPECT_EQ(s->Position(), 49);
  EXPECT_TRUE(s->Focused());
}

// Page Up and Page Down move a tenth of the range (up for more), Home and End go to the ends; the
// focus stays and each is a change the user made (a page step at an end too, as an arrow's).
TEST_F(SliderTest, PageKeysMoveATenthHomeAndEndGoToTheEnds) {
  s->SetMax(1000);
  s->SetPosition(500);
  s->SetFocus();
  Pump();
  int changes = 0;
  s->OnChange = [&](ui::TObject*) { ++changes; };
  struct TCase {
    std::uint16_t key;
    std::int64_t position;
  } cases[] = {{ui::VK_PRIOR, 600}, {ui::VK_PRIOR, 700}, {ui::VK_NEXT, 600}, {ui::VK_HOME, 0},
               {ui::VK_NEXT, 0},    {ui::VK_END, 1000},  {ui::VK_PRIOR, 1000}};
  for (const TCase& c : cases) {
    host->Key(c.key);
    Pump();
    EXPECT_EQ(s->Position(), c.position) << c.key;
  }
  EXPECT_EQ(changes, 7);
  EXPECT_TRUE(s->Focused());
}

TEST_F(SliderTest, TheWheelMovesTheValueBySmallStepsUpForMore) {
  s->SetMax(1000);
  s->SetSmallChange(20);
  s->SetPosition(500);
  int changes = 0;
  s->OnChange = [&](ui::TObject*) { ++changes; };
  const ui::TPoint p = At(s, s->Width() / 2, s->Height() / 2);
  struct TCase {
    int delta;
    std::int64_t position;
  } cases[] = {
      {120, 520},   // a notch up: one small step more
      {-240, 480},  // two notches down
      {60, 490},    // half a notch (a finer wheel): half a step
      {60, 500},    // the other half
      {-12, 498},   // a touchpad's tenth of a notch
      {-3, 498},    // a fortieth: half a unit, not moved yet
      {-105, 480},  // the rest of the notch, with the half left over
  };
  for (const TCase& c : cases) {
    host->Wheel(p.X, p.Y, c.delta);
    Pump();
    EXPECT_EQ(s->Position(), c.position) << c.delta;
  }
  EXPECT_EQ(changes, 6) << "a change the user made, each time the value moved";
  s->SetPosition(990);
  host->Wheel(p.X, p.Y, 360);
  Pump();
  EXPECT_EQ(s->Position(), s->Max());
}

// What a screen reader reads and sets: the value in percent of the range as the window shows it
// (the hint's text), the step in percent; a value set moves the slider as a key step does (the
// change event fires, the hint shows, the value is clamped).
TEST_F(SliderTest, AssistiveTechnologyReadsAndSetsTheValueAsAKeyStepWould) {
  s->SetMax(1000);
  s->SetSmallChange(20);
  s->SetPosition(333);
  EXPECT_EQ(s->AccessibleRole(), ui::TAccRole::Slider);
  EXPECT_TRUE(s->AccessibleStates() & ui::asHorizontal);
  ui::TAccValue v;
  ASSERT_TRUE(s->AccessibleValue(v));
  EXPECT_EQ(v.Minimum, 0);
  EXPECT_EQ(v.Maximum, 100);
  EXPECT_DOUBLE_EQ(v.Current, 33.3);
  EXPECT_EQ(v.Text, "33.3 %");
  EXPECT_DOUBLE_EQ(v.Step, 2);
  s->SetAccessibleDecimals(0);
  s->OnHint = [](lumo::FXSlider*, std::string& h) { h = "33"; };
  ASSERT_TRUE(s->AccessibleValue(v));
  EXPECT_EQ(v.Current, 33);
  EXPECT_EQ(v.Text, "33 %");
  events.clear();
  struct TCase {
    double set;
    bool ok;
    std::int64_t position;
  } cases[] = {{64.04, true, 640}, {500, true, 1000}, {-3, true, 0}, {std::nan(""), false, 0}};
  for (const TCase& c : cases) {
    EXPECT_EQ(s->SetAccessibleValue(c.set), c.ok) << c.set;
    EXPECT_EQ(s->Position(), c.position) << c.set;
  }
  EXPECT_EQ(events, (std::vector<std::string>{"change", "value", "change", "value", "change", "value"}));
  Pump();
  EXPECT_TRUE(s->PositionHint().IsVisible());
  s->SetEnabled(false);
  EXPECT_FALSE(s->SetAccessibleValue(300));
  EXPECT_EQ(s->Position(), 0);
}

// Colours in both themes, enabled, from the colour rules (literal values: a swapped shift or set
// does not pass).
TEST_F(SliderTest, ColoursInBothThemes) {
  ThemeManager->SetAccentColor(0xD77800);
  struct TRow {
    bool dark;
    TColor background, track, thumbOutline, thumbFill;
  } rows[] = {{false, 0xF3F3F3, 0x979797, 0xDADADA, 0xE9E9E9}, {true, 0x202020, 0xC1C1C1, 0x2B2B2B, 0x5D5D5D}};
  for (const TRow& r : rows) {
    ThemeManager->SetDarkTheme(r.dark);
    s->UpdateTheme(false);
    EXPECT_EQ(s->DrawColors().BackGround(), r.background) << r.dark;
    EXPECT_EQ(s->DrawColors().BackGroundInterior(), r.track) << r.dark;
    EXPECT_EQ(s->DrawColors().Accent(), 0xD77800u) << r.dark;
    EXPECT_EQ(s->IconColors().BackGround(), r.thumbOutline) << r.dark;
    EXPECT_EQ(s->IconColors().BackGroundInterior(), r.thumbFill) << r.dark;
    EXPECT_EQ(s->IconColors().Accent(), 0xD77800u) << r.dark;
  }
  ThemeManager->SetDarkTheme(false);
}

TEST_F(SliderTest, DisabledColours) {
  TColor bg = s->DrawColors().BackGround();
  s->SetEnabled(false);
  EXPECT_EQ(s->DrawColors().BackGround(), ShiftColor(bg, 20));
  EXPECT_EQ(s->DrawColors().Accent(), ShiftColor(bg, 20));
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {
// Pictures of sliders in both themes, for people to look at (written into the build tree).
TEST_F(SliderTest, Screenshots) {
  s->SetMax(1000000);
  s->SetPosition(620000);
  auto* ticks = new FXSlider(form);
  ticks->SetParent(form);
  ticks->SetBounds(20, 80, 225, 40);
  ticks->SetTotalTicks(5);
  ticks->SetPosition(30);
  auto* vertical = new FXSlider(form);
  vertical->SetParent(form);
  vertical->SetOrientation(FXOrientation::Vertical);
  vertical->SetBounds(300, 20, 40, 225);
  vertical->SetPosition(70);
  for (bool dark : {false, true}) {
    ThemeManager->SetDarkThemeMode(dark ? FXDarkSetting::ForceDark : FXDarkSetting::ForceLight);
    for (FXSlider* x : {s, ticks, vertical}) x->UpdateTheme(true);
    form->SetColor(dark ? 0x202020 : 0xF3F3F3);
    Pump();
    SaveShot(std::string("slider-") + (dark ? "dark" : "light") + ".png");
  }
}
}  // namespace
}  // namespace lumo
