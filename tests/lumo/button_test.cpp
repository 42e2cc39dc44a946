// The button in the headless host: clicks per kind, keys with the fade, auto-repeat, the state
// caption, layout numbers, disabled colours and the checked tag.
#include "lumo/button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/core/thread.h"

#include "lumo/graphics.h"
#include "themed_fixture.h"

namespace lumo {
namespace {

class ButtonTest : public test::ThemedTest {
 protected:
  FXButton* Add(int l, int t, FXButtonKind kind = FXButtonKind::Normal, int w = 140, int h = 35) {
    auto* b = new FXButton(form);
    b->SetParent(form);
    b->SetBounds(l, t, w, h);
    b->SetButtonKind(kind);
    b->OnClick = [this](ui::TObject*) { log.push_back("click"); };
    b->OnCheck = [this](ui::TObject*) { log.push_back("check"); };
    return b;
  }
  void ClickOn(FXButton* b) {
    ui::TPoint p = At(b, 20, 15);
    host->MouseMoveTo(p.X, p.Y);
    host->Click(p.X, p.Y);
    Pump();
  }
  std::vector<std::string> log;
};

TEST_F(ButtonTest, ToggleChecksBeforeItClicksAndSwitchesColourRows) {
  FXButton fresh(nullptr);
  EXPECT_EQ(fresh.Width(), 140);
  EXPECT_EQ(fresh.Height(), 35);
  EXPECT_EQ(fresh.Caption(), "Button");
  auto* t = Add(10, 10, FXButtonKind::Toggle);
  TColor normal = t->ButtonColors().GetColor(false, FXControlState::None);
  ClickOn(t);
  EXPECT_TRUE(t->Checked());
  EXPECT_EQ(log, (std::vector<std::string>{"check", "click"}));
  EXPECT_EQ(t->ButtonColors().GetColor(false, FXControlState::None), ThemeManager->SystemColor->Accent());
  ClickOn(t);
  EXPECT_FALSE(t->Checked());
  EXPECT_EQ(t->ButtonColors().GetColor(false, FXControlState::None), normal);
  log.clear();
  t->SetChecked(true);  // from the program: no event
  EXPECT_TRUE(log.empty());
}

// Roles, names and states as assistive technology reads them, and the click it can make.
TEST_F(ButtonTest, AccessibleRoleNameStatesAndClick) {
  auto* b = Add(10, 10);
  b->SetText("Save");
  EXPECT_EQ(b->AccessibleRole(), ui::TAccRole::PushButton);
  EXPECT_EQ(b->AccessibleName(), "Save");
  b->SetText("");
  b->SetHint("Save the file");
  EXPECT_EQ(b->AccessibleName(), "Save the file");  // an icon-only button is named by its hint
  EXPECT_TRUE(b->DoAccessibleAction());
  EXPECT_EQ(log, (std::vector<std::string>{"click"}));

  // A toggle is checked while it is on; its action toggles it like a click.
  auto* t = Add(10, 60, FXButtonKind::Toggle);
  EXPECT_EQ(t->AccessibleRole(), ui::TAccRole::ToggleButton);
  EXPECT_EQ(t->AccessibleStates() & (ui::asCheckable | ui::asChecked), ui::asCheckable);
  log.clear();
  EXPECT_TRUE(t->DoAccessibleAction());
  EXPECT_EQ(log, (std::vector<std::string>{"check", "click"}));
  EXPECT_TRUE(t->AccessibleStates() & ui::asChecked);

  // A button its owner calls a toggle is on while it shows its state.
  auto* m = Add(10, 110, FXButtonKind::Flat);
  m->SetAccessibleRole(ui::TAccRole::ToggleButton);
  EXPECT_FALSE(m->AccessibleStates() & ui::asChecked);
  m->SetStateDuration(0);
  m->SetStateEnabled(true);
  EXPECT_TRUE(m->AccessibleStates() & ui::asChecked);
  m->SetEnabled(false);
  EXPECT_FALSE(m->DoAccessibleAction());
}

// Scaling for a denser screen: the icon, a multiple of the text height, grows with the text
// (once, not with the square of the scale); the lines grow with the scale.
TEST_F(ButtonTest, ScalingGrowsTheIconWithTheTextOnce) {
  auto* b = Add(10, 10, FXButtonKind::Normal, 160, 40);
  b->TextFont()->SetHeight(-16);
  Pump();
  const int side = b->ImageRect().Width();
  const double line = b->LineWidth();
  b->ChangeScale(2, 1, false);
  Pump();
  EXPECT_EQ(b->ImageScale(), 1.25);
  EXPECT_EQ(b->TextFont()->Height(), -32);
  EXPECT_NEAR(b->ImageRect().Width(), 2 * side, 1);
  EXPECT_EQ(b->LineWidth(), 2 * line);
}

TEST_F(ButtonTest, EnterAndSpaceClickAndFadeFromThePressedColours) {
  auto* b = Add(10, 10);
  b->SetFocus();
  Pump();
  ASSERT_TRUE(LoopUntil([&] { return !b->AnimationRunning(); }));
  for (bool space : {false, true}) {
    log.clear();
    if (space) host->TypeText(" ");  // the space bar arrives as its character
    else host->Key(ui::VK_RETURN);
    Pump();
    EXPECT_EQ(log, (std::vector<std::string>{"click"})) << space;
    EXPECT_EQ(b->InteractionState(), FXControlState::None);
    EXPECT_EQ(b->PreviousInteraction(), FXControlState::Press);
    ASSERT_TRUE(LoopUntil([&] { return !b->AnimationRunning(); }));
    EXPECT_EQ(b->CurrentBodyColor(), b->ButtonColors().GetColor(false, FXControlState::None));
  }
  // The fade's way: the progress truncated, from the pressed colours toward the normal ones.
  std::vector<int> positions;
  std::vector<TColor> bodies;
  b->OnPaintBuffer = [&](ui::TObject*) {
    if (!b->AnimationRunning()) return;
    if (positions.empty() || positions.back() != b->AnimationPosition()) {
      positions.push_back(b->AnimationPosition());
      bodies.push_back(b->CurrentBodyColor());
    }
  };
  host->Key(ui::VK_RETURN);
  Pump();
  ASSERT_TRUE(LoopUntil([&] { return !b->AnimationRunning(); }));
  // A buffer is drawn when it is next shown, so a busy machine may show fewer steps (and the start):
  // every one shown is on the truncated way (rounding would give 26, 77, 128...), in order, to the end.
  const std::set<int> way{0, 25, 51, 76, 102, 127, 153, 178, 204, 229, 255};
  for (int p : positions) EXPECT_TRUE(way.count(p)) << p;
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_GE(positions.size(), 3u);
  EXPECT_EQ(positions.empty() ? -1 : positions.back(), 255);
  const TColor press = b->ButtonColors().GetColor(false, FXControlState::Press),
               none = b->ButtonColors().GetColor(false, FXControlState::None);
  ASSERT_EQ(bodies.size(), positions.size());
  for (size_t i = 0; i < bodies.size(); ++i)
    EXPECT_EQ(bodies[i], BlendColors(press, none, static_cast<std::uint8_t>(positions[i]))) << positions[i];
  b->OnPaintBuffer = nullptr;  // the button outlives this test's locals
}

// Every kind's colours in both themes, state by state, worked out from the colour rules apart from
// the code (a swap of the hover and press shifts, or of two rows, does not pass).
TEST_F(ButtonTest, ColoursOfEveryKindInBothThemes) {
  ThemeManager->SetAccentColor(0xD77800);
  struct TRow {
    bool dark;
    FXButtonKind kind;
    bool checked;
    TColor bgNone, bgHover, bgPress, fg, fgPress;
  } rows[] = {
      {false, FXButtonKind::Normal, false, 0xFFFFFF, 0xF5F5F5, 0xFFFFFF, 0x1B1B1A, 0x747473},
      {false, FXButtonKind::Dropdown, false, 0xFFFFFF, 0xF5F5F5, 0xFFFFFF, 0x1B1B1A, 0x747473},
      {false, FXButtonKind::Toggle, false, 0xFFFFFF, 0xF5F5F5, 0xFFFFFF, 0x1B1B1A, 0x747473},
      {false, FXButtonKind::Toggle, true, 0xD77800, 0xE1820A, 0xE6870F, 0xF3F3F3, 0xE9C394},
      {false, FXButtonKind::Accent, false, 0xD77800, 0xE1820A, 0xE6870F, 0xF3F3F3, 0xE9C394},
      {false, FXButtonKind::Link, false, 0xF3F3F3, 0xE9E9E9, 0xF8F8F8, 0xD77800, 0xE1820A},
      {false, FXButtonKind::Flat, false, 0xF3F3F3, 0xE9E9E9, 0xFFFFFF, 0x1B1B1A, 0x6F6F6F},
      {true, FXButtonKind::Normal, false, 0x262626, 0x303030, 0x212121, 0xFFFFFF, 0xAAAAAA},
      {true, FXButtonKind::Toggle, true, 0xD77800, 0xCD6E00, 0xC86900, 0x202020, 0x674214},
      {true, FXButtonKind::Accent, false, 0xD77800, 0xCD6E00, 0xC86900, 0x202020, 0x674214},
      {true, FXButtonKind::Link, false, 0x202020, 0x2A2A2A, 0x1B1B1B, 0xD77800, 0xCD6E00},
      {true, FXButtonKind::Flat, false, 0x202020, 0x2A2A2A, 0x212121, 0xFFFFFF, 0xA8A8A8},
  };
  using S = FXControlState;
  for (const TRow& r : rows) {
    SCOPED_TRACE(std::string(r.dark ? "dark " : "light ") + std::to_string(int(r.kind)) + (r.checked ? " checked" : ""));
    ThemeManager->SetDarkTheme(r.dark);
    auto* b = Add(10, 10, r.kind);
    b->SetChecked(r.checked);
    b->UpdateTheme(false);
    const FXColorStateSet& c = b->ButtonColors();
    EXPECT_EQ(c.GetColor(false, S::None), r.bgNone);
    EXPECT_EQ(c.GetColor(false, S::Hover), r.bgHover);
    EXPECT_EQ(c.GetColor(false, S::Press), r.bgPress);
    EXPECT_EQ(c.GetColor(true, S::None), r.fg);
    EXPECT_EQ(c.GetColor(true, S::Hover), r.fg);
    EXPECT_EQ(c.GetColor(true, S::Press), r.fgPress);
    ui::TComponent::Free(b);
  }
  ThemeManager->SetDarkTheme(false);
}

TEST_F(ButtonTest, AutoRepeatAndTheStateCaption) {
  auto* b = Add(10, 10);
  b->SetRepeatWhenPressed(true);
  std::vector<std::int64_t> at;
  b->OnClick = [&](ui::TObject*) {
    log.push_back("click");
    at.push_back(app->Now());
  };
  ui::TPoint p = At(b, 20, 15);
  host->MouseMoveTo(p.X, p.Y);
  host->MouseDown(p.X, p.Y);
  std::int64_t down = app->Now();
  app->RunFor(400);
  EXPECT_TRUE(log.empty()) << "no repeat before 500 ms";  // timers never fire early
  ASSERT_TRUE(LoopUntil([&] { return !log.empty(); }));
  std::int64_t first = app->Now() - down;
  ASSERT_TRUE(LoopUntil([&] { return log.size() >= 4; }, 1000)) << "then every 50 ms, not every 500";
  std::int64_t fourth = app->Now() - down;
  host->MouseUp(p.X, p.Y);
  Pump();
  std::printf("[ info ] repeats: first after %lld ms, fourth after %lld ms\n", (long long)first, (long long)fourth);
  ASSERT_GE(at.size(), 4u);
  for (size_t i = 1; i < 4; ++i) EXPECT_GE(at[i] - at[i - 1], 45) << "the later ones 50 ms apart";
  size_t held = log.size();
  app->RunFor(200);
  EXPECT_LE(log.size(), held + 1) << "only the release's own click after letting go";

  auto* s = Add(10, 60);
  s->SetAutoStateToggle(true);
  s->SetStateText("Saved");
  ClickOn(s);
  EXPECT_TRUE(s->StateEnabled());
  std::int64_t on = app->Now();
  ASSERT_TRUE(LoopUntil([&] { return !s->StateEnabled(); }));
  EXPECT_GE(app->Now() - on, 900);
  s->SetStateDuration(0);
  ClickOn(s);
  EXPECT_TRUE(s->StateEnabled());
  ClickOn(s);
  EXPECT_FALSE(s->StateEnabled()) << "without a duration each click toggles";
}

TEST_F(ButtonTest, LayoutNumbers) {
  auto* d = Add(10, 10, FXButtonKind::Dropdown, 200, 35);
  EXPECT_EQ(d->IndicatorRect().Width(), 30) << "text under 30 px high: a 30 px chevron column";
  EXPECT_EQ(d->CaptionRect().Right, d->IndicatorRect().Left - 5);

  // Icon beside text, centred: a caption rectangle 100 wide (inset 3 + 0 + 5 on each side).
  auto* b = Add(10, 60, FXButtonKind::Normal, 116, 60);
  b->SetText("Mute");
  FXIconSelect icon;
  icon.SetEnabled(true);
  b->SetImage(&icon);
  gfx::TCanvas m;
  m.Font()->Assign(b->TextFont());
  const int TH = m.TextHeight("ABC..."), TW = m.TextWidth("Mute"), IS = static_cast<int>(std::nearbyint(TH * 1.25));
  ASSERT_EQ(b->CaptionRect().Width(), 100);
  const int X = b->CaptionRect().Left + static_cast<int>(std::nearbyint((100 - TW - IS) / 2.0));
  EXPECT_EQ(b->ImageRect().Left, X);
  EXPECT_EQ(b->ImageRect().Width(), IS);
  EXPECT_EQ(b->TextRect().Left, X + IS + 5);
  EXPECT_EQ(b->TextRect().Width(), TW);
  EXPECT_EQ(b->ImageRect().Top, b->CaptionRect().Top + (b->CaptionRect().Height() - IS) / 2);
}

TEST_F(ButtonTest, DisabledColoursBorderWidthsAndCheckedTag) {
  auto* b = Add(10, 10);
  b->SetEnabled(false);
  TColor body = b->ButtonColors().GetColor(false, FXControlState::None);
  TColor text = b->ButtonColors().GetColor(true, FXControlState::None);
  EXPECT_EQ(body, ColorToGrayscale(body));
  int grey = text & 0xFF, bodyLevel = body & 0xFF, normalText = ColorToGrayscale(ThemeManager->SystemColor->ForeGround()) & 0xFF;
  EXPECT_TRUE((grey >= std::min(bodyLevel, normalText)) && (grey <= std::max(bodyLevel, normalText)));
  for (auto [kind, width] : {std::pair{FXButtonKind::Normal, 1.0}, std::pair{FXButtonKind::Link, 0.0},
                             std::pair{FXButtonKind::Flat, 0.0}, std::pair{FXButtonKind::Accent, 1.0}}) {
    auto* k = Add(200, 10, kind);
    k->UpdateTheme(false);
    EXPECT_EQ(k->BorderWidth(), width) << int(kind);
  }
  auto* panelA = Add(10, 100, FXButtonKind::Toggle);
  auto* panelB = Add(10, 140, FXButtonKind::Toggle);
  panelA->SetTag(1);
  panelB->SetTag(2);
  EXPECT_EQ(panelA->GetCheckedTag(), 1) << "none checked: its own tag";
  panelB->SetChecked(true);
  EXPECT_EQ(panelA->GetCheckedTag(), 2);
  EXPECT_EQ(panelB->GetCheckedTag(), 2);
}

// The six kinds in both themes, for people to look at (written into the build tree).
TEST_F(ButtonTest, Screenshots) {
  const FXButtonKind kinds[] = {FXButtonKind::Normal, FXButtonKind::Accent, FXButtonKind::Toggle,
                                FXButtonKind::Dropdown, FXButtonKind::Link, FXButtonKind::Flat};
  std::vector<FXButton*> all;
  int i = 0;
  for (FXButtonKind k : kinds) {
    auto* b = Add(20 + (i % 2) * 180, 20 + (i / 2) * 50, k, 160, 35);
    b->SetText(std::vector<std::string>{"Normal", "Accent", "Toggle", "Dropdown", "Link", "Flat"}[size_t(i)]);
    all.push_back(b);
    ++i;
  }
  auto* mute = Add(20, 180, FXButtonKind::Flat, 40, 40);
  mute->SetShowText(false);
  FXIconSelect speaker;
  speaker.SetEnabled(true);
  mute->SetImage(&speaker);
  mute->SetAnimation(false);
  all.push_back(mute);
  auto* outline = Add(200, 180, FXButtonKind::Normal, 160, 40);
  outline->SetDetail(FXDetailType::Outline);
  outline->SetText("Outline");
  FXIconSelect star;
  star.SetEnabled(true);
  star.SetSelectSegoe("\xEE\x9C\xB4");
  outline->SetImage(&star);
  all.push_back(outline);
  all[2]->SetChecked(true);
  for (bool dark : {false, true}) {
    ThemeManager->SetDarkThemeMode(dark ? FXDarkSetting::ForceDark : FXDarkSetting::ForceLight);
    form->SetColor(dark ? 0x202020 : 0xF3F3F3);
    for (FXButton* b : all) b->UpdateTheme(true);
    Pump();
    SaveShot(std::string("buttons-") + (dark ? "dark" : "light") + ".png");
  }
}

}  // namespace
}  // namespace lumo
