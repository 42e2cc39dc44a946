// The themed control bases in the headless host: buffers, emulated transparency, opacity, the
// interaction states, the focus line, keys kept from navigation, scaling and the popup point.
#include "lumo/controls.h"
#include "lumo/popupmenu.h"

#include <gtest/gtest.h>

#include "../platform/ui/ui_fixture.h"
#include "lumo/thememanager.h"

namespace lumo {
namespace {

// Fills its left half with Paint; the right half shows what its background composes.
class TTestControl : public FXWindowsControl, public FXControl {
 public:
  explicit TTestControl(ui::TComponent* owner) : FXWindowsControl(owner) {}
  bool IsContainer() override { return false; }
  void UpdateTheme(bool) override { Invalidate(); }
  TColor Background() override { return Color(); }
  void SetAutoFocusLine(bool v) { FAutoFocusLine = v; }
  TColor paint = 0x0000FF;
  int buffers = 0;
  std::vector<FXControlState> states;

 protected:
  void PaintBuffer() override {
    ++buffers;
    DrawBackground();
    Buffer()->Brush()->SetColor(paint);
    Buffer()->FillRect({0, 0, Width() / 2, Height()});
    FXWindowsControl::PaintBuffer();
  }
  void InteractionStateChanged(FXControlState s) override {
    states.push_back(s);
    FXWindowsControl::InteractionStateChanged(s);
  }
};

class TRecordingMenu : public FXPopupMenu {
 public:
  using FXPopupMenu::FXPopupMenu;
  void PopupAtPoint(ui::TPoint p) override { at = p; }
  ui::TPoint at{-1, -1};
};

class ControlBaseTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    form = MakeForm(300, 200);
  }
  TTestControl* Add(int l, int t, int w, int h, TColor color, TColor paint) {
    auto* c = new TTestControl(form);
    c->SetParent(form);
    c->SetBounds(l, t, w, h);
    c->SetColor(color);
    c->paint = paint;
    c->Invalidate();
    return c;
  }
  // What the screen shows at a point of a control's client area.
  ui::TForm* form = nullptr;
};

TEST_F(ControlBaseTest, TransparencyShowsOnlyEarlierControlsBuffers) {
  auto* below = Add(0, 0, 100, 50, 0xFFFFFF, 0x00FF00);   // green left half
  auto* glass = Add(40, 0, 100, 50, 0x808080, 0x0000FF);  // created later: sees the green
  auto* later = Add(40, 0, 30, 50, 0xFFFFFF, 0xFF0000);   // created after the glass: not seen by it
  (void)below;
  later->SetVisible(false);
  glass->Invalidate();
  // glass's right half is its background: x 90..140 of the form; below's green ends at 50.
  EXPECT_EQ(glass->BackgroundBitmap().Pixel(5, 10), 0x00FF00u) << "below's green shows through";
  EXPECT_EQ(glass->BackgroundBitmap().Pixel(70, 10), 0x808080u) << "nothing beneath: own colour";
  later->SetVisible(true);
  glass->Invalidate();
  EXPECT_EQ(glass->BackgroundBitmap().Pixel(5, 10), 0x00FF00u) << "a later control is not beneath";
  glass->SetTransparent(false);
  EXPECT_EQ(glass->BackgroundBitmap().Pixel(5, 10), 0x808080u) << "opaque: its colour only";
}

TEST_F(ControlBaseTest, OpacityBlendsBufferOverBackgroundAndUnchangedSettersRepaintNothing) {
  Add(0, 0, 200, 60, 0xFFFFFF, 0x00FF00);
  auto* c = Add(0, 0, 200, 60, 0x000000, 0x0000FF);  // left half red over a green background
  EXPECT_EQ(Shown(c, 10, 10), 0x0000FFu);
  c->SetOpacity(0);
  EXPECT_EQ(Shown(c, 10, 10), 0x00FF00u) << "opacity 0: only the composed background";
  c->SetOpacity(128);
  TColor half = Shown(c, 10, 10);
  EXPECT_NEAR(int(half & 0xFF), 128, 2);
  EXPECT_NEAR(int(half >> 8 & 0xFF), 127, 2);
  int before = c->buffers;
  c->SetOpacity(128);
  c->SetTransparent(true);
  EXPECT_EQ(c->buffers, before) << "unchanged values repaint nothing";
}

TEST_F(ControlBaseTest, StatesFocusLineFocusFlagsScalingAndPopup) {
  CreateThemeManager();
  auto* a = Add(10, 10, 100, 40, 0xFFFFFF, 0xFFFFFF);
  auto* b = Add(10, 60, 100, 40, 0xFFFFFF, 0xFFFFFF);
  a->SetAutoFocusLine(true);
  b->SetAutoFocusLine(true);
  // The mouse: None -> Hover -> Press -> Hover -> None.
  host->MouseMoveTo(At(a, 50, 20).X, At(a, 50, 20).Y);
  Pump();
  host->MouseDown(At(a, 50, 20).X, At(a, 50, 20).Y);
  Pump();
  host->MouseUp(At(a, 50, 20).X, At(a, 50, 20).Y);
  Pump();
  host->MouseMoveTo(5, 5);
  Pump();
  using S = FXControlState;
  EXPECT_EQ(a->states, (std::vector<S>{S::Hover, S::Press, S::Hover, S::None}));
  EXPECT_TRUE(a->Focused()) << "a press takes the focus";
  EXPECT_FALSE(a->HasEnteredTab());
  // Tab to b: the focus line shows; a click removes it.
  host->Key(ui::VK_TAB);
  Pump();
  ASSERT_TRUE(b->Focused());
  EXPECT_TRUE(b->HasEnteredTab());
  // The line runs along the focus rectangle (client less 2 right and bottom): bottom edge centred on y 38.
  EXPECT_LT(int(Shown(b, 50, 38) & 0xFF), 100) << "the foreground line inside the bottom edge";
  EXPECT_EQ(Shown(b, 50, 20), 0xFFFFFFu);
  // With padding, the line runs along the padded client rectangle: bottom edge centred on y 28.
  b->PaddingFill()->SetBottom(10);
  b->Invalidate();
  EXPECT_LT(int(Shown(b, 50, 28) & 0xFF), 100) << "the line inside the padding";
  EXPECT_EQ(Shown(b, 50, 38), 0xFFFFFFu);
  b->PaddingFill()->SetBottom(0);
  host->Click(At(b, 50, 20).X, At(b, 50, 20).Y);
  Pump();
  EXPECT_FALSE(b->HasEnteredTab());
  EXPECT_EQ(Shown(b, 50, 38), 0xFFFFFFu);
  // CatchTab keeps Tab in the control.
  b->SetFocusFlags(Flag(FXFocusFlag::CatchTab));
  host->Key(ui::VK_TAB);
  Pump();
  EXPECT_TRUE(b->Focused());
  // Scaling by 3/2: a font of height -16 becomes -24.
  b->TextFont()->SetHeight(-16);
  b->ChangeScale(3, 2, false);
  EXPECT_EQ(b->TextFont()->Height(), -24);
  // A right-click opens the popup at the click's screen point, after the mouse-up.
  auto* menu = new TRecordingMenu(form);
  a->SetPopupMenu(menu);
  ui::TPoint p = At(a, 30, 15);
  host->Click(p.X, p.Y, ui::TMouseButton::mbRight);
  Pump();
  EXPECT_EQ(menu->at.X, p.X);
  EXPECT_EQ(menu->at.Y, p.Y);
  FreeThemeManager();
}

TEST_F(ControlBaseTest, PaddingAndIcons) {
  FXPadding pad;
  int changes = 0;
  pad.OnChange = [&](ui::TObject*) { ++changes; };
  pad.SetLeft(10);
  pad.SetTop(5);
  pad.SetRight(10);
  pad.SetBottom(5);
  pad.SetLeft(10);  // unchanged still notifies
  EXPECT_EQ(changes, 5);
  ui::TRect r = pad.ApplyTo({0, 0, 100, 40});
  EXPECT_EQ(std::vector<int>({r.Left, r.Top, r.Right, r.Bottom}), std::vector<int>({10, 5, 90, 35}));
  EXPECT_EQ(pad.PadWidth(), 20);
  EXPECT_EQ(pad.PadHeight(), 10);
  FXPadding sides;
  sides.SetLeft(3);
  sides.SetTop(5);
  sides.SetRight(7);
  sides.SetBottom(9);
  sides.ScaleChanged(1.5f);
  EXPECT_EQ(std::vector<int>({sides.Left(), sides.Top(), sides.Right(), sides.Bottom()}), std::vector<int>({4, 7, 10, 13}));
  FXPadding copy;
  copy.Assign(&sides);
  EXPECT_EQ(copy.Bottom(), 13);

  // Icons: a new selection holds the glyph U+E734 but is not enabled; an image list draws nothing.
  auto* owner = Add(0, 0, 40, 40, 0xFFFFFF, 0xFFFFFF);
  FXIconSelect icon(owner);
  EXPECT_FALSE(icon.Enabled());
  EXPECT_EQ(icon.SelectSegoe(), "\xEE\x9C\xB4");
  icon.SetIconType(FXIconType::Image);
  owner->UpdateBuffer();
  int before = owner->buffers;
  icon.SetSelectSegoe("x");  // not the shown type: no repaint
  owner->UpdateBuffer();
  EXPECT_EQ(owner->buffers, before);
  // Two changes before the next paint: the buffer is drawn once.
  icon.SetIconType(FXIconType::SegoeIcon);
  icon.SetSelectSegoe("\xEE\x9C\xB4");
  EXPECT_EQ(owner->buffers, before);
  owner->UpdateBuffer();
  EXPECT_EQ(owner->buffers, before + 1);
  gfx::TBitmap b(32, 32);
  b.Canvas()->Brush()->SetColor(0xFFFFFF);
  b.Canvas()->FillRect({0, 0, 32, 32});
  b.Canvas()->Font()->SetColor(0x000000);
  icon.DrawIcon(b.Canvas(), {0, 0, 32, 32});
  int dark = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) dark += b.Pixel(x, y) == 0x000000;
  EXPECT_GT(dark, 20) << "the speaker glyph is drawn";
  icon.SetIconType(FXIconType::ImageList);
  gfx::TBitmap empty(32, 32);
  empty.Canvas()->Brush()->SetColor(0xFFFFFF);
  empty.Canvas()->FillRect({0, 0, 32, 32});
  icon.DrawIcon(empty.Canvas(), {0, 0, 32, 32});
  EXPECT_EQ(empty.Pixel(16, 16), 0xFFFFFFu);
  FXIconSelect copyIcon;
  copyIcon.Assign(&icon);
  EXPECT_EQ(copyIcon.IconType(), FXIconType::ImageList);
}

}  // namespace
}  // namespace lumo
