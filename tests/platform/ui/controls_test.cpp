#include "platform/ui/controls.h"

#include <gtest/gtest.h>

#include "platform/ui/hintwindow.h"
#include "platform/ui/stdctrls.h"
#include "ui_fixture.h"

namespace ui {
namespace {

using test::UiTest;

// A windowed control that records what reaches it.
class TProbe : public TCustomControl {
 public:
  explicit TProbe(TComponent* owner, bool wantTab = false) : TCustomControl(owner), FWantTab(wantTab) {
    SetTabStop(true);
    OnClick = [this](TObject*) { Log.push_back("click"); };
  }
  std::vector<std::string> Log;
  std::string LastHint;

 protected:
  void MouseDown(TMouseButton, TShiftState s, int x, int y) override {
    Log.push_back(std::string((s & ssDouble) ? "dbl" : "down") + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void MouseUp(TMouseButton, TShiftState, int x, int y) override {
    Log.push_back("up " + std::to_string(x) + "," + std::to_string(y));
  }
  void MouseEnter() override { Log.push_back("enter"); }
  void MouseLeave() override { Log.push_back("leave"); }
  void KeyDown(std::uint16_t& k, TShiftState) override { Log.push_back("key " + std::to_string(k)); }
  void KeyPress(char32_t& c) override { Log.push_back("char " + std::to_string(static_cast<std::uint32_t>(c))); }
  bool DoMouseWheel(TShiftState, int d, TPoint) override {
    Log.push_back("wheel " + std::to_string(d));
    return true;
  }
  bool WantsNavigationKey(std::uint16_t k, TShiftState) const override { return FWantTab && k == VK_TAB; }
  void WndProc(TMessage& m) override {
    if (m.Msg == CM_HINTSHOW) {
      auto* info = reinterpret_cast<THintInfo*>(m.LParam);
      LastHint = info->HintStr;
      info->HintStr = "changed: " + info->HintStr;
      return;
    }
    TCustomControl::WndProc(m);
  }

 private:
  bool FWantTab;
};

template <class T = TPanel>
T* Child(TWinControl* parent, const char* name, TRect b, TAlign align = TAlign::alNone) {
  auto* c = new T(parent->ParentForm() ? static_cast<TComponent*>(parent->ParentForm()) : parent);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBoundsRect(b);
  c->SetAlign(align);
  return c;
}

void SetMargins(TControl* c, int l, int t, int r, int b) {
  c->SetAlignWithMargins(true);
  c->Margins()->SetMargins(l, t, r, b);
}

// The mixer window's own layout: aligned panels with margins, and anchored row controls.
TEST_F(UiTest, AlignmentMarginsAndAnchorsGiveTheDesignedLayout) {
  TForm* f = MakeForm(384, 461);
  auto* p1 = Child(f, "P1", {}, TAlign::alClient);
  SetMargins(p1, 10, 20, 10, 20);
  auto* p2 = Child(p1, "P2", TRect::FromSize(0, 0, 364, 150), TAlign::alTop);
  auto* t1 = Child(p2, "T1", TRect::FromSize(0, 0, 100, 21), TAlign::alTop);
  SetMargins(t1, 10, 3, 3, 3);
  auto* p5 = Child(p2, "P5", {}, TAlign::alClient);
  SetMargins(p5, 10, 20, 10, 20);
  auto* slider = Child(p5, "Slider", TRect::FromSize(56, 42, 275, 40));
  slider->SetAnchors(akLeft | akTop | akRight);
  auto* p3 = Child(p1, "P3", TRect::FromSize(0, 150, 364, 10), TAlign::alClient);
  auto* t2 = Child(p3, "T2", TRect::FromSize(0, 0, 100, 21), TAlign::alTop);
  SetMargins(t2, 10, 3, 3, 3);
  auto* p6 = Child(p3, "P6", {}, TAlign::alClient);

  EXPECT_EQ(p1->BoundsRect(), TRect::FromSize(10, 20, 364, 421));
  EXPECT_EQ(p2->BoundsRect(), TRect::FromSize(0, 0, 364, 150));
  EXPECT_EQ(t1->BoundsRect(), TRect::FromSize(10, 3, 351, 21));
  EXPECT_EQ(p5->BoundsRect(), TRect::FromSize(10, 47, 344, 83));
  EXPECT_EQ(p3->BoundsRect(), TRect::FromSize(0, 150, 364, 271));
  EXPECT_EQ(t2->BoundsRect(), TRect::FromSize(10, 3, 351, 21));
  EXPECT_EQ(p6->BoundsRect(), TRect::FromSize(0, 27, 364, 244));
  EXPECT_EQ(slider->BoundsRect(), TRect::FromSize(56, 42, 275, 40));

  // A wider and taller window: client panels grow, the right-anchored slider widens.
  f->SetClientWidth(484);
  f->SetClientHeight(561);
  EXPECT_EQ(p1->BoundsRect(), TRect::FromSize(10, 20, 464, 521));
  EXPECT_EQ(p5->BoundsRect(), TRect::FromSize(10, 47, 444, 83));
  EXPECT_EQ(slider->BoundsRect(), TRect::FromSize(56, 42, 375, 40));
  EXPECT_EQ(p6->BoundsRect(), TRect::FromSize(0, 27, 464, 344));
}

TEST_F(UiTest, TopAlignedRowsStackInOrderAndFollowTheirMargins) {
  TForm* f = MakeForm(364, 400);
  std::vector<TPanel*> rows;
  for (int i = 0; i < 3; ++i) {
    auto* r = new TPanel(f);
    r->SetParent(f);
    r->SetHeight(83);
    r->SetTop(99999);  // lines up below every existing row
    SetMargins(r, 10, 60, 10, 0);
    r->SetAlign(TAlign::alTop);
    rows.push_back(r);
  }
  EXPECT_EQ(rows[0]->BoundsRect(), TRect::FromSize(10, 60, 344, 83));
  EXPECT_EQ(rows[1]->Top(), 60 + 83 + 60);
  EXPECT_EQ(rows[2]->Top(), 2 * (60 + 83) + 60);
  rows[1]->Margins()->SetTop(20);  // the slide-in animation's last step
  EXPECT_EQ(rows[1]->Top(), 60 + 83 + 20);
  EXPECT_EQ(rows[2]->Top(), 60 + 83 + 20 + 83 + 60);
  TComponent::Free(rows[0]);  // the rows below move up
  EXPECT_EQ(rows[1]->Top(), 20);
}

TEST_F(UiTest, AnchorsAndConstraintsTable) {
  struct Case {
    TAnchors anchors;
    TRect expected;  // after the parent grows by 100 x 50
  } cases[] = {
      {akLeft | akTop, TRect::FromSize(20, 30, 40, 20)},
      {akLeft | akTop | akRight, TRect::FromSize(20, 30, 140, 20)},
      {akTop | akRight, TRect::FromSize(120, 30, 40, 20)},
      {akLeft | akTop | akBottom, TRect::FromSize(20, 30, 40, 70)},
      {akRight | akBottom, TRect::FromSize(120, 80, 40, 20)},
      {0, TRect::FromSize(70, 55, 40, 20)},  // neither side: keeps its centre proportionally
  };
  for (const auto& c : cases) {
    TForm* f = MakeForm(200, 100);
    auto* child = Child(f, "C", TRect::FromSize(20, 30, 40, 20));
    child->SetAnchors(c.anchors);
    f->SetClientWidth(300);
    f->SetClientHeight(150);
    EXPECT_EQ(child->BoundsRect(), c.expected) << "anchors " << c.anchors;
    TComponent::Free(f);
  }
  TForm* f = MakeForm(200, 100);
  auto* c = Child(f, "C", TRect::FromSize(0, 0, 10, 10));
  c->Constraints()->SetMinWidth(50);
  c->Constraints()->SetMaxHeight(30);
  c->SetBounds(0, 0, 20, 100);
  EXPECT_EQ(c->BoundsRect(), TRect::FromSize(0, 0, 50, 30));
}

// A form scaled for a denser screen scales its whole tree once: bounds, margins, size limits,
// fonts that are not inherited, the title bar; anchored and aligned children end where the larger
// layout puts them, not moved a second time by their parent's growth.
TEST_F(UiTest, AFormScalesItsWholeTreeOnce) {
  TForm* f = MakeForm(300, 200);
  const int title = f->TitleBarHeight();
  f->Constraints()->SetMinWidth(200);
  auto* panel = new TPanel(f);
  panel->SetParent(f);
  panel->SetBounds(10, 10, 280, 100);
  auto* right = new TPanel(f);
  right->SetParent(panel);
  right->SetBounds(20, 30, 240, 40);
  right->SetAnchors(akLeft | akTop | akRight);
  auto* top = new TPanel(f);
  top->SetParent(panel);
  top->SetHeight(15);
  top->SetAlignWithMargins(true);
  top->Margins()->SetMargins(4, 5, 6, 0);
  top->SetAlign(TAlign::alTop);
  auto* label = new TButton(f);
  label->SetParent(panel);
  label->SetBounds(1, 80, 50, 10);
  label->Font()->SetHeight(-12);
  app->ProcessMessages();
  ASSERT_EQ(f->ClientWidth(), 300) << f->Width();

  f->ChangeScale(2, 1, true);
  app->ProcessMessages();
  EXPECT_EQ(f->PixelsPerInch(), 192);
  EXPECT_EQ(f->TitleBarHeight(), 2 * title);
  EXPECT_EQ(f->ClientWidth(), 600);
  EXPECT_EQ(f->ClientHeight(), 400);
  EXPECT_EQ(f->Constraints()->MinWidth(), 400);
  EXPECT_EQ(panel->BoundsRect(), TRect::FromSize(20, 20, 560, 200));
  EXPECT_EQ(right->BoundsRect(), TRect::FromSize(40, 60, 480, 80));
  EXPECT_EQ(top->BoundsRect(), TRect::FromSize(8, 10, 560 - 8 - 12, 30));
  EXPECT_EQ(label->BoundsRect(), TRect::FromSize(2, 160, 100, 20));
  EXPECT_EQ(label->Font()->Height(), -24);
  EXPECT_EQ(f->Scaled(10), 20);
  // Anchors hold at the new size: the panel growing moves the right edge with it.
  panel->SetWidth(600);
  EXPECT_EQ(right->Width(), 520);
}

TEST_F(UiTest, TabMovesFocusThroughTabOrderAndAHookKeepsTheKey) {
  TForm* f = MakeForm();
  auto* panel = Child(f, "Panel", TRect::FromSize(0, 0, 200, 100));
  auto* a = Child<TProbe>(panel, "A", TRect::FromSize(0, 0, 50, 20));
  auto* b = Child<TProbe>(panel, "B", TRect::FromSize(60, 0, 50, 20));
  auto* c = Child<TProbe>(f, "C", TRect::FromSize(0, 120, 50, 20));
  auto* hidden = Child<TProbe>(f, "Hidden", TRect::FromSize(0, 150, 50, 20));
  hidden->Hide();
  b->SetTabOrder(0);  // B before A inside the panel
  c->SetTabOrder(0);  // C before the panel on the form
  f->FocusControl(nullptr);

  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    host->Key(VK_TAB);
    Pump();
    seen.push_back(f->ActiveControl() ? f->ActiveControl()->Name() : "-");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"C", "B", "A", "C"}));
  host->Key(VK_TAB, ssShift);
  Pump();
  EXPECT_EQ(f->ActiveControl(), a);
  EXPECT_TRUE(a->Focused());

  auto* hook = new TProbe(f, /*wantTab=*/true);
  hook->SetParent(f);
  hook->SetBounds(100, 120, 50, 20);
  hook->SetFocus();
  host->Key(VK_TAB);
  host->Key(VK_RIGHT);
  Pump();
  // Tab stayed and reached the control; the arrow still navigates.
  EXPECT_NE(std::find(hook->Log.begin(), hook->Log.end(), "key 9"), hook->Log.end());
  EXPECT_NE(f->ActiveControl(), hook);

  // Typed text reaches the focused control one character at a time; Return gives its character.
  a->SetFocus();
  a->Log.clear();
  host->TypeText("a\xC3\xA9");
  host->Key(VK_RETURN);
  Pump();
  EXPECT_EQ(a->Log, (std::vector<std::string>{"char 97", "char 233", "key 13", "char 13"}));
}

// A focused control that is removed, hidden or disabled gives the focus to the control nearest
// its place in the tab order (the next, else the one before), once the round's changes are made;
// a disabled control never takes the keys.
TEST_F(UiTest, TheFocusMovesToTheNearestControlWhenItsControlLeaves) {
  struct TCase {
    const char* what;
    int leaving;   // index of the focused control among A..D
    const char* then;
  } cases[] = {{"removed", 1, "C"}, {"hidden", 1, "C"}, {"disabled", 1, "C"}, {"last removed", 3, "C"}};
  for (const TCase& c : cases) {
    TForm* f = MakeForm();
    std::vector<TProbe*> probes;
    for (int i = 0; i < 4; ++i) {
      const std::string name(1, char('A' + i));
      probes.push_back(Child<TProbe>(f, name.c_str(), TRect::FromSize(0, 30 * i, 50, 20)));
    }
    TProbe* gone = probes[size_t(c.leaving)];
    gone->SetFocus();
    const std::string kind = c.what;
    if (kind == "hidden") gone->Hide();
    else if (kind == "disabled") gone->SetEnabled(false);
    else TComponent::Free(gone);
    EXPECT_EQ(f->ActiveControl(), nullptr) << c.what;
    Pump();
    ASSERT_NE(f->ActiveControl(), nullptr) << c.what;
    EXPECT_EQ(f->ActiveControl()->Name(), c.then) << c.what;
    TComponent::Free(f);
  }
  // A disabled control that still holds the focus (set so by its owner) passes no key on.
  TForm* f = MakeForm();
  auto* a = Child<TProbe>(f, "A", TRect::FromSize(0, 0, 50, 20));
  a->SetFocus();
  a->SetEnabled(false);
  f->FocusControl(a);  // its owner put it back
  a->Log.clear();
  host->Key(VK_SPACE);
  Pump();
  EXPECT_TRUE(a->Log.empty());
}

// What assistive technology is shown of a control's children: the shown ones but those that show
// nothing, line by line from the top and each line from the left, whatever their creation order.
TEST_F(UiTest, TheAccessibleChildrenAreTheShownOnesInReadingOrder) {
  TForm* f = MakeForm();
  auto* slider = Child<TProbe>(f, "Slider", TRect::FromSize(50, 40, 200, 40));
  auto* mute = Child<TProbe>(f, "Mute", TRect::FromSize(5, 40, 40, 40));
  auto* name = Child<TProbe>(f, "Name", TRect::FromSize(50, 4, 200, 30));
  auto* icon = Child<TProbe>(f, "Icon", TRect::FromSize(5, 6, 40, 30));
  auto* hidden = Child<TProbe>(f, "Hidden", TRect::FromSize(0, 0, 0, 0));
  auto* blank = Child<TProbe>(f, "Blank", TRect::FromSize(5, 6, 40, 30));
  hidden->Hide();
  blank->SetAccessibleRole(TAccRole::None);
  EXPECT_EQ(f->AccessibleChildren(), (std::vector<TControl*>{icon, name, mute, slider}));
  hidden->Show();
  EXPECT_EQ(f->AccessibleChildren(), (std::vector<TControl*>{hidden, icon, name, mute, slider}));
}

TEST_F(UiTest, ClickGoesToThePressedControlWithCapture) {
  TForm* f = MakeForm();
  auto* a = Child<TProbe>(f, "A", TRect::FromSize(10, 10, 50, 30));
  auto* b = Child<TProbe>(f, "B", TRect::FromSize(100, 10, 50, 30));
  TPoint pa = At(a, 5, 5), pb = At(b, 5, 5);

  host->MouseDown(pa.X, pa.Y);
  Pump();
  EXPECT_TRUE(a->MouseCapture());
  host->MouseMoveTo(pb.X, pb.Y);
  host->MouseUp(pb.X, pb.Y);
  Pump();
  // Press, drag out, release elsewhere: both halves reach A, in A's coordinates; no click. A keeps
  // the pointer until the release (a drag past its edge is still its own), then B has it.
  EXPECT_EQ(a->Log, (std::vector<std::string>{"enter", "down 5,5", "up 95,5", "leave"}));
  EXPECT_EQ(b->Log, (std::vector<std::string>{"enter"}));
  EXPECT_EQ(app->CaptureControl(), nullptr);

  b->Log.clear();
  host->Click(pb.X, pb.Y);
  Pump();
  EXPECT_EQ(b->Log, (std::vector<std::string>{"down 5,5", "click", "up 5,5"}));

  b->Log.clear();
  host->MouseDown(pb.X, pb.Y, TMouseButton::mbLeft, 2);
  host->MouseUp(pb.X, pb.Y);
  host->Wheel(pb.X, pb.Y, -120);
  Pump();
  EXPECT_EQ(b->Log, (std::vector<std::string>{"dbl 5,5", "click", "up 5,5", "wheel -120"}));
}

// The display server can lose a release (the pointer's hold gone while the button was down, out of
// the window): the control holding the pointer must not go on following a pointer no button holds,
// nor take the next press meant for another. The next move that says the button is up, or the next
// press, releases it where it last heard the pointer.
TEST_F(UiTest, ALostReleaseEndsTheHoldAtTheNextMoveOrPress) {
  for (const bool byMove : {true, false}) {
    SCOPED_TRACE(byMove ? "a move with the button up" : "a new press");
    TForm* f = MakeForm();
    auto* a = Child<TProbe>(f, "A", TRect::FromSize(10, 10, 50, 30));
    auto* b = Child<TProbe>(f, "B", TRect::FromSize(100, 10, 50, 30));
    const TPoint pa = At(a, 5, 5), pb = At(b, 5, 5);
    host->MouseDown(pa.X, pa.Y);
    Pump();
    ASSERT_EQ(app->CaptureControl(), a);
    if (byMove) {
      THostEvent e;
      e.Type = THostEventType::MouseMove;
      e.Window = f->NativeWindowId();
      e.X = pb.X - f->Left();
      e.Y = pb.Y - f->Top();
      host->Inject(e);
    } else {
      host->MouseDown(pb.X, pb.Y);
    }
    Pump();
    EXPECT_NE(app->CaptureControl(), a);
    const std::string up = byMove ? "up 5,5" : "up 95,5";  // where A last heard the pointer
    EXPECT_NE(std::find(a->Log.begin(), a->Log.end(), up), a->Log.end()) << ::testing::PrintToString(a->Log);
    if (!byMove) {
      EXPECT_NE(std::find(b->Log.begin(), b->Log.end(), "down 5,5"), b->Log.end()) << ::testing::PrintToString(b->Log);
    }
    host->MouseUp(pb.X, pb.Y);  // the test's display server lets go too
    Pump();
    f->Hide();  // the next case's form takes the screen
    Pump();
  }
}

TEST_F(UiTest, DisabledAndHiddenControlsGetNoInput) {
  TForm* f = MakeForm();
  auto* under = Child<TProbe>(f, "Under", TRect::FromSize(0, 0, 200, 200));
  auto* over = Child<TProbe>(under, "Over", TRect::FromSize(10, 10, 50, 50));
  over->SetEnabled(false);
  TPoint p = At(over, 5, 5);
  host->Click(p.X, p.Y);
  Pump();
  EXPECT_TRUE(over->Log.empty());
  EXPECT_NE(std::find(under->Log.begin(), under->Log.end(), "click"), under->Log.end());
}

TEST_F(UiTest, HintShowsAfterThePointerRestsAndHandlersCanChangeIt) {
  TForm* f = MakeForm();
  auto* a = Child<TProbe>(f, "A", TRect::FromSize(10, 10, 50, 30));
  a->SetHint("volume");
  a->SetShowHint(true);
  TPoint p = At(a, 5, 5);
  host->MouseMoveTo(p.X, p.Y);
  app->RunFor(app->HintPause / 2);
  EXPECT_TRUE(a->LastHint.empty());
  app->RunFor(app->HintPause);
  EXPECT_EQ(a->LastHint, "volume");
  ASSERT_NE(app->HintWindow(), nullptr);
  EXPECT_TRUE(app->HintWindow()->Visible());
  EXPECT_EQ(app->HintWindow()->Caption(), "changed: volume");
  host->MouseDown(p.X, p.Y);
  Pump();
  EXPECT_FALSE(app->HintWindow()->Visible());
}

// A hint still shown where the pointer rested takes no press: the display server gives the press
// to the hint when it comes before the program has hidden it (the pointer moved and pressed at
// once), and the control beneath it gets it.
TEST_F(UiTest, APressOnAHintGoesToTheControlBeneathIt) {
  TForm* f = MakeForm(300, 200);
  auto* a = Child<TProbe>(f, "A", TRect::FromSize(10, 10, 50, 10));
  auto* b = Child<TProbe>(f, "B", TRect::FromSize(0, 25, 300, 150));
  a->SetHint("volume");
  a->SetShowHint(true);
  TPoint p = At(a, 5, 5);
  host->MouseMoveTo(p.X, p.Y);
  app->RunFor(app->HintPause * 2);
  ASSERT_NE(app->HintWindow(), nullptr);
  ASSERT_TRUE(app->HintWindow()->Visible());
  const TRect h = app->HintWindow()->BoundsRect();
  const TPoint in{h.Left + 2, h.Top + 2};
  ASSERT_EQ(host->WindowAt(in.X, in.Y), app->HintWindow()->NativeWindowId());
  const TPoint local = b->ScreenToClient(in);
  ASSERT_TRUE(TRect::FromSize(0, 0, b->Width(), b->Height()).Contains(local)) << "the hint lies over B";
  b->Log.clear();
  // The press given to the hint window itself, as X gives it (the pointer's move not yet taken),
  // with a place clamped to the hint's size.
  host->WarpCursor(in.X, in.Y);
  THostEvent e;
  e.Type = THostEventType::MouseDown;
  e.Window = app->HintWindow()->NativeWindowId();
  e.X = h.Width() - 1;
  e.Y = h.Height() - 1;
  e.Button = TMouseButton::mbLeft;
  e.Clicks = 1;
  host->Inject(e);
  host->MouseUp(in.X, in.Y);
  Pump();
  const std::string at = std::to_string(local.X) + "," + std::to_string(local.Y);
  EXPECT_NE(std::find(b->Log.begin(), b->Log.end(), "down " + at), b->Log.end()) << ::testing::PrintToString(b->Log);
  EXPECT_NE(std::find(b->Log.begin(), b->Log.end(), "click"), b->Log.end()) << ::testing::PrintToString(b->Log);
  EXPECT_EQ(app->CaptureControl(), nullptr);
}

TEST_F(UiTest, PaintingFollowsInvalidationAndTheWindowUpdateLock) {
  TForm* f = MakeForm(100, 60);
  f->SetColor(0x0000FF);
  Pump();
  auto* img = host->Find(f->NativeWindowId());
  ASSERT_NE(img, nullptr);
  int tb = f->TitleBarHeight();
  EXPECT_EQ(img->Image->Pixel(50, tb + 30), 0x0000FFu);
  ASSERT_TRUE(LockWindowUpdate(f->Handle()));
  f->SetColor(0x00FF00);
  Pump();
  EXPECT_EQ(img->Image->Pixel(50, tb + 30), 0x0000FFu);  // held while locked
  LockWindowUpdate(nullptr);
  Pump();
  EXPECT_EQ(img->Image->Pixel(50, tb + 30), 0x00FF00u);
}

}  // namespace
}  // namespace ui
