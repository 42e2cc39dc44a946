#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/hintwindow.h"
#include "platform/ui/msgbox.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/ui/extctrls.h"
#include "platform/ui/stdctrls.h"
#include "ui_fixture.h"

namespace ui {
namespace {

using test::UiTest;

class TMenuForm : public TForm {
 public:
  explicit TMenuForm(TComponent* owner) : TForm(owner) {}
  std::vector<std::uintptr_t> Commands;
  int ColorsTold = 0;

 protected:
  void WndProc(TMessage& m) override {
    if (m.Msg == WM_SYSCOMMAND) Commands.push_back(static_cast<std::uintptr_t>(m.WParam));
    if (m.Msg == WM_DWMCOLORIZATIONCOLORCHANGED) ++ColorsTold;
    TForm::WndProc(m);
  }
};

TSystemMenuWindow* OpenMenu(const TApplication& app) {
  return app.Popups().empty() ? nullptr : dynamic_cast<TSystemMenuWindow*>(app.Popups().back());
}

// A control that records what the mouse does to it.
class TMouseLog : public TCustomControl {
 public:
  explicit TMouseLog(TComponent* owner) : TCustomControl(owner) {}
  std::vector<std::string> Log;

 protected:
  void MouseDown(TMouseButton, TShiftState, int X, int Y) override { Log.push_back("down " + Xy(X, Y)); }
  void MouseMove(TShiftState, int X, int Y) override { Log.push_back("move " + Xy(X, Y)); }
  void MouseUp(TMouseButton, TShiftState, int X, int Y) override { Log.push_back("up " + Xy(X, Y)); }
  void WndProc(TMessage& m) override {
    if (m.Msg == CM_MOUSELEAVE) Log.push_back("leave");
    TCustomControl::WndProc(m);
  }

 private:
  static std::string Xy(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
};

// A control that records the keys and presses that reach it.
class TKeyLog : public TCustomControl {
 public:
  explicit TKeyLog(TComponent* owner) : TCustomControl(owner) { SetTabStop(true); }
  std::vector<std::string> Log;

 protected:
  void KeyDown(std::uint16_t& k, TShiftState) override { Log.push_back("key " + std::to_string(k)); }
  void MouseDown(TMouseButton, TShiftState, int, int) override { Log.push_back("down"); }
};

// A hint that comes under the pointer mid-drag (a slider's position hint follows its thumb) may be
// given the pointer's events by the display server, with places relative to where the hint was:
// they go to the control holding the capture, placed by where the pointer is, and the control is
// not left.
TEST_F(UiTest, PointerEventsGivenToAHintGoToTheControlHoldingTheCapture) {
  TForm* f = MakeForm(300, 200);
  auto* c = new TMouseLog(f);
  c->SetParent(f);
  c->SetBounds(10, 10, 200, 40);
  THintWindow hint(nullptr);
  app->ProcessMessages();
  const TPoint start = At(c, 20, 20), end = At(c, 150, 25);
  host->MouseMoveTo(start.X, start.Y);
  host->MouseDown(start.X, start.Y);
  Pump();
  hint.ActivateHint(TRect{end.X - 30, end.Y - 10, end.X + 30, end.Y + 10}, "50");
  Pump();
  c->Log.clear();
  host->MouseMoveTo(end.X, end.Y);  // where the pointer is now...
  THostEvent ev;
  ev.Window = host->WindowAt(end.X, end.Y);  // ...the hint, on top there, is given the events
  ASSERT_NE(ev.Window, host->WindowAt(start.X, start.Y));
  ev.Type = THostEventType::MouseMove;
  ev.X = 1;  // relative to a place the hint has left
  ev.Y = 1;
  ev.Shift = ssLeft;  // the button still held
  host->Inject(ev);
  ev.Type = THostEventType::MouseUp;
  ev.Button = TMouseButton::mbLeft;
  host->Inject(ev);
  Pump();
  EXPECT_EQ(c->Log, (std::vector<std::string>{"move 150,25", "move 150,25", "move 150,25", "up 150,25"}));
  c->Log.clear();
  host->MouseMoveTo(start.X, start.Y);  // the capture was released: moves are for whoever is under
  Pump();
  EXPECT_EQ(c->Log, (std::vector<std::string>{"move 20,20"}));
}

// A hint that counts the paints of its face.
class TCountedHint : public THintWindow {
 public:
  explicit TCountedHint(TComponent* owner) : THintWindow(owner) {}
  int Paints = 0;

 protected:
  void Paint() override {
    ++Paints;
    THintWindow::Paint();
  }
};

// A shown hint that only moves (a slider's, along its thumb) is not painted again: only its shadow
// is, over what lies beneath it now. A new text paints it.
TEST_F(UiTest, AHintThatOnlyMovesKeepsItsFaceAndItsShadowFollows) {
  TForm* f = MakeForm(300, 200);
  for (auto [x, colour] : {std::pair{0, gfx::clRed}, std::pair{150, gfx::clBlue}}) {
    auto* p = new TPanel(f);
    p->SetParent(f);
    p->SetBounds(x, 0, 150, 200);
    p->SetColor(colour);
  }
  Pump();
  TCountedHint hint(nullptr);
  const TPoint red = At(f, 40, 80), blue = At(f, 200, 80);
  hint.ActivateHint(TRect::FromSize(red.X, red.Y, 40, 20), "50");
  Pump();
  ASSERT_EQ(hint.Paints, 1);
  const int presents = host->Find(hint.NativeWindowId())->Presents;
  hint.ActivateHint(TRect::FromSize(blue.X, blue.Y, 40, 20), "50");
  Pump();
  EXPECT_EQ(hint.Paints, 1);
  EXPECT_EQ(host->Find(hint.NativeWindowId())->Presents, presents + 1);
  unsigned char px[4];
  host->CaptureScreen({blue.X + 20, blue.Y + 22, blue.X + 21, blue.Y + 23}, px, 4);  // the shadow below
  EXPECT_GT(px[0], px[2]) << "blue beneath the shadow, not the red it was over";
  EXPECT_LT(px[0], 255) << "darkened";
  hint.ActivateHint(TRect::FromSize(blue.X, blue.Y, 40, 20), "51");
  Pump();
  EXPECT_EQ(hint.Paints, 2);
}

TEST_F(UiTest, SystemMenuCommandsReachTheForm) {
  auto* f = TCustomForm::CreateNew<TMenuForm>(app.get());
  f->SetPosition(TPosition::poDesigned);
  f->SetBounds(100, 100, 300, 200);
  f->Show();
  HMENU menu = GetSystemMenu(f->Handle(), false);
  ASSERT_EQ(GetMenuItemCount(menu), 7);  // Restore, Move, Size, Minimize, Maximize, separator, Close
  ASSERT_TRUE(InsertMenu(menu, 6, MF_BYPOSITION | MF_SEPARATOR, 0, ""));
  ASSERT_TRUE(InsertMenu(menu, 7, MF_BYPOSITION | MF_STRING, 25, "Round volume"));
  EXPECT_EQ(CheckMenuItem(menu, 25, MF_BYCOMMAND | MF_CHECKED), static_cast<int>(MF_UNCHECKED));
  EXPECT_EQ(CheckMenuItem(menu, 99, MF_BYCOMMAND | MF_CHECKED), -1);
  EXPECT_EQ(static_cast<TSystemMenu*>(menu)->Items[7].Text, "Round volume");
  EXPECT_EQ(static_cast<TSystemMenu*>(menu)->Items[8].Id, SC_CLOSE);

  // A right-click on the title bar opens the menu at the pointer; a click on an item sends it.
  host->Click(250, 110, TMouseButton::mbRight);
  Pump();
  TSystemMenuWindow* w = OpenMenu(*app);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Left(), 250);
  TRect item = w->ItemRect(7).Offset(w->Left(), w->Top());
  host->MouseMoveTo(item.Left + 5, item.Top + 5);
  host->Click(item.Left + 5, item.Top + 5);
  Pump();
  EXPECT_EQ(f->Commands, (std::vector<std::uintptr_t>{25}));
  EXPECT_EQ(OpenMenu(*app), nullptr);

  // Alt+Space opens it too; a grayed item does nothing and a click elsewhere closes it.
  host->Key(VK_SPACE, ssAlt);
  Pump();
  w = OpenMenu(*app);
  ASSERT_NE(w, nullptr);
  TRect restore = w->ItemRect(0).Offset(w->Left(), w->Top());
  host->Click(restore.Left + 5, restore.Top + 5);
  Pump();
  EXPECT_EQ(f->Commands, (std::vector<std::uintptr_t>{25, SC_KEYMENU}));
  host->Click(380, 280);
  Pump();
  EXPECT_EQ(OpenMenu(*app), nullptr);
}

// The system menu's Move and Size work by keys: arrows move the window or its corner, Ctrl by
// single pixels, Enter or a click keeps it, Escape puts it back; the keys reach no control
// meanwhile. Where the program cannot place its window, Move is grayed and does nothing.
TEST_F(UiTest, MoveAndSizeFromTheSystemMenuGoByKeys) {
  TForm* f = MakeForm(300, 200);
  f->SetBorderStyle(TBorderStyle::bsSizeable);
  f->Constraints()->SetMinWidth(295);
  auto* c = new TKeyLog(f);
  c->SetParent(f);
  c->SetBounds(10, 40, 50, 30);
  c->SetFocus();
  const TRect start = f->BoundsRect();
  auto keys = [&](std::initializer_list<std::pair<std::uint16_t, TShiftState>> ks) {
    for (auto [k, s] : ks) host->Key(k, s);
    Pump();
  };
  struct TCase {
    const char* what;
    std::uint32_t command;
    std::initializer_list<std::pair<std::uint16_t, TShiftState>> keys;
    TRect after;
  } cases[] = {
      {"a move kept by Enter", SC_MOVE, {{VK_RIGHT, 0}, {VK_RIGHT, 0}, {VK_DOWN, ssCtrl}, {VK_RETURN, 0}},
       start.Offset(20, 1)},
      {"a move undone by Escape", SC_MOVE, {{VK_LEFT, 0}, {VK_UP, 0}, {VK_ESCAPE, 0}}, start},
      {"a size kept by Enter, no narrower than the least width", SC_SIZE,
       {{VK_DOWN, 0}, {VK_LEFT, 0}, {VK_LEFT, ssCtrl}, {VK_RETURN, 0}},
       TRect::FromSize(start.Left, start.Top, 295, start.Height() + 10)},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.what);
    f->SetBoundsRect(start);
    c->Log.clear();
    f->Perform(WM_SYSCOMMAND, k.command, 0);
    keys(k.keys);
    EXPECT_EQ(f->BoundsRect(), k.after);
    EXPECT_EQ(host->Find(f->NativeWindowId())->Bounds, k.after);
    EXPECT_TRUE(c->Log.empty()) << "the control heard " << c->Log.front();
    EXPECT_EQ(f->KeyTracking(), TCustomForm::TKeyTracking::None);
  }
  // A click ends a move where it is and clicks nothing; the keys are the control's again.
  f->SetBoundsRect(start);
  f->Perform(WM_SYSCOMMAND, SC_MOVE, 0);
  keys({{VK_RIGHT, 0}});
  const TPoint at = At(c, 5, 5);
  host->Click(at.X, at.Y);
  Pump();
  EXPECT_EQ(f->BoundsRect(), start.Offset(10, 0));
  EXPECT_EQ(f->KeyTracking(), TCustomForm::TKeyTracking::None);
  c->Log.clear();
  keys({{'A', 0}});
  EXPECT_EQ(c->Log, std::vector<std::string>{"key 65"});

  host->SetPlacesWindows(false);
  HMENU menu = GetSystemMenu(f->Handle(), true);
  EXPECT_NE(static_cast<TSystemMenu*>(menu)->Items[1].Flags & MF_GRAYED, 0u);
  EXPECT_EQ(static_cast<TSystemMenu*>(menu)->Items[2].Flags & MF_GRAYED, 0u);
  f->Perform(WM_SYSCOMMAND, SC_MOVE, 0);
  EXPECT_EQ(f->KeyTracking(), TCustomForm::TKeyTracking::None);
}

TEST_F(UiTest, TitleBarDragsTheWindowAndItsCloseButtonCloses) {
  TForm* f = MakeForm(300, 200);
  int closes = 0;
  bool allow = false;
  f->OnCloseQuery = [&](TObject*, bool& can) {
    ++closes;
    can = allow;
  };
  host->MouseDown(200, 110);
  host->MouseMoveTo(260, 150);
  host->MouseUp(260, 150);
  Pump();
  EXPECT_EQ(f->Left(), 160);
  EXPECT_EQ(f->Top(), 140);
  EXPECT_EQ(host->Find(f->NativeWindowId())->Bounds, f->BoundsRect());

  TRect close = f->CloseButtonRect().Offset(f->Left(), f->Top());
  host->Click(close.Left + 10, close.Top + 10);
  Pump();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(f->Visible());  // the close query said no
  allow = true;
  host->Click(close.Left + 10, close.Top + 10);
  Pump();
  EXPECT_EQ(closes, 2);
  EXPECT_FALSE(f->Visible());  // not the main form: hidden

  // Assistive technology sees the title bar, named as the window, and its close button in it,
  // where they are drawn; the button's action closes as a click does.
  f->Show();
  Pump();
  IAccessibleItems* items = f->AccessibleItems();
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->AccessibleItemCount(), 2);
  const TAccItem bar = items->AccessibleItem(0), button = items->AccessibleItem(1);
  EXPECT_EQ(bar.Role, TAccRole::TitleBar);
  EXPECT_EQ(bar.Name, f->Caption());
  EXPECT_EQ(bar.Parent, -1);
  EXPECT_EQ(bar.Bounds, (TRect{0, 0, f->Width(), f->TitleBarHeight()}));
  EXPECT_EQ(button.Role, TAccRole::PushButton);
  EXPECT_EQ(button.Name, "Close");
  EXPECT_EQ(button.Parent, 0);
  EXPECT_EQ(button.Bounds, f->CloseButtonRect());
  EXPECT_TRUE(button.HasAction && (button.States & asShowing));
  EXPECT_TRUE(items->DoAccessibleItemAction(1));
  Pump();
  EXPECT_EQ(closes, 3);
  EXPECT_FALSE(f->Visible());
}

// A form that counts the paints of its title bar.
class TTitleCountForm : public TForm {
 public:
  explicit TTitleCountForm(TComponent* owner) : TForm(owner) {}
  int TitlePaints = 0;

 protected:
  void PaintTitleBar(gfx::TCanvas* canvas) override {
    ++TitlePaints;
    TForm::PaintTitleBar(canvas);
  }
};

// A frame that repaints one control below the title bar (a dragged slider) lays no title text out;
// a frame that reaches the title bar repaints it; a window the server lost is shown again unpainted.
TEST_F(UiTest, AFrameBelowTheTitleBarLeavesItAlone) {
  auto* f = TCustomForm::CreateNew<TTitleCountForm>(app.get());
  f->SetPosition(TPosition::poDesigned);
  f->SetBounds(100, 100, 300, 200 + f->TitleBarHeight());
  auto* panel = new TPanel(f);
  panel->SetParent(f);
  panel->SetBounds(10, 10, 50, 50);
  panel->SetColor(gfx::clRed);
  f->Show();
  Pump();
  const int first = f->TitlePaints;
  EXPECT_GE(first, 1);
  panel->SetColor(gfx::clBlue);
  EXPECT_EQ(Shown(panel, 5, 5), gfx::clBlue);
  EXPECT_EQ(f->TitlePaints, first);
  f->SetCaption("Renamed");
  Pump();
  EXPECT_EQ(f->TitlePaints, first + 1);
  // The server asks for the window again (a window moved off it): shown whole, nothing painted.
  const int presents = host->Find(f->NativeWindowId())->Presents;
  THostEvent exposed;
  exposed.Type = THostEventType::Exposed;
  exposed.Window = f->NativeWindowId();
  host->Inject(exposed);
  Pump();
  EXPECT_EQ(host->Find(f->NativeWindowId())->Presents, presents + 1);
  EXPECT_EQ(f->TitlePaints, first + 1);
  EXPECT_EQ(Shown(panel, 5, 5), gfx::clBlue);
}

TEST_F(UiTest, ClosingTheMainFormEndsTheLoop) {
  TForm* f = MakeForm();
  app->SetMainForm(f);
  host->RequestClose(f->NativeWindowId());
  app->Run();  // returns because the close request terminated it
  EXPECT_TRUE(app->Terminated());
}

TEST_F(UiTest, AlphaBlendSetsTheNativeOpacity) {
  TForm* f = MakeForm();
  f->SetAlphaBlendValue(251);
  f->SetAlphaBlend(true);
  EXPECT_NEAR(host->Find(f->NativeWindowId())->Opacity, 251 / 255.0, 1e-9);
  f->SetAlphaBlend(false);
  EXPECT_EQ(host->Find(f->NativeWindowId())->Opacity, 1.0);
}

TEST_F(UiTest, MessageBoxIsModalUntilOk) {
  TForm* f = MakeForm();
  app->SetMainForm(f);
  int clicksOnMain = 0;
  f->OnClick = [&](TObject*) { ++clicksOnMain; };
  // While the box is up, a click on the main form is ignored and Return presses OK.
  app->PostCall([&] {
    host->Click(150, 250);
    host->Key(VK_RETURN);
  });
  EXPECT_EQ(ShowMessageBox("Something failed"), mrOk);
  EXPECT_EQ(clicksOnMain, 0);

  // Escape closes it; assistive technology reads it as an alert whose text is a label and whose
  // button is a button.
  TAccRole role = TAccRole::Unknown;
  std::vector<TAccRole> parts;
  app->PostCall([&] {
    TCustomForm* box = Screen->ActiveForm();
    role = box->AccessibleRole();
    for (TControl* c : box->AccessibleChildren()) parts.push_back(c->AccessibleRole());
    host->Key(VK_ESCAPE);
  });
  // Should Escape leave the box up, Return ends it a moment later as OK, not as Cancel.
  TTimer fallback(nullptr);
  fallback.SetInterval(500);
  fallback.OnTimer = [&](TObject*) {
    fallback.SetEnabled(false);
    host->Key(VK_RETURN);
  };
  fallback.SetEnabled(true);
  EXPECT_EQ(ShowMessageBox("Something failed"), mrCancel);
  fallback.SetEnabled(false);
  EXPECT_EQ(role, TAccRole::Alert);
  EXPECT_EQ(parts, (std::vector<TAccRole>{TAccRole::Label, TAccRole::PushButton}));
}

// On a desktop drawn at twice the size, the box and everything in it are twice the size.
TEST_F(UiTest, MessageBoxFollowsTheDesktopScale) {
  TForm* f = MakeForm();
  app->SetMainForm(f);
  std::map<std::string, std::pair<TRect, int>> seen;  // by scale: the box's client size, its font
  for (const char* scale : {"1", "2"}) {
    setenv("MIXER_SCALE", scale, 1);
    app->PostCall([&, scale] {
      auto* box = Screen->ActiveForm();
      ASSERT_NE(box, nullptr);
      ASSERT_NE(box, f);
      seen[scale] = {box->ClientRect(), box->Font()->Height()};
      host->Key(VK_RETURN);
    });
    EXPECT_EQ(ShowMessageBox("Something failed"), mrOk);
  }
  unsetenv("MIXER_SCALE");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen["2"].first.Width(), 2 * seen["1"].first.Width());
  EXPECT_EQ(seen["2"].first.Height(), 2 * seen["1"].first.Height());
  EXPECT_EQ(seen["2"].second, 2 * seen["1"].second);
}

// When the desktop's scale changes while the program runs, a form that follows it is drawn again
// at the new scale, in place; a form built without scaling stays as it is.
TEST_F(UiTest, FormsFollowTheDesktopScaleWhenItChanges) {
  setenv("MIXER_SCALE", "1", 1);
  auto* f = TCustomForm::CreateNew<TForm>(app.get());
  f->SetPosition(TPosition::poDesigned);
  f->SetBounds(100, 120, 300, 200);
  auto* label = new TLabel(f);
  label->SetParent(f);
  label->SetBounds(10, 20, 80, 16);
  f->ScaleToDesktop();
  f->Show();
  TForm* plain = MakeForm(200, 100);
  Pump();
  const TRect was = f->BoundsRect(), label1 = label->BoundsRect(), plain1 = plain->BoundsRect();
  const int font1 = f->Font()->Height();
  auto changeTo = [&](const char* scale) {
    setenv("MIXER_SCALE", scale, 1);
    THostEvent changed;
    changed.Type = THostEventType::ScaleChanged;
    host->Inject(changed);
    Pump();
  };
  changeTo("2");
  EXPECT_EQ(f->BoundsRect(), (TRect::FromSize(was.Left, was.Top, 2 * was.Width(), 2 * was.Height())));
  EXPECT_EQ(label->BoundsRect(), (TRect{2 * label1.Left, 2 * label1.Top, 2 * label1.Right, 2 * label1.Bottom}));
  EXPECT_EQ(f->Font()->Height(), 2 * font1);
  EXPECT_EQ(f->PixelsPerInch(), 192);
  EXPECT_EQ(host->Find(f->NativeWindowId())->Bounds.Width(), 2 * was.Width());
  EXPECT_EQ(plain->BoundsRect(), plain1);
  changeTo("2");  // told again with no change: nothing moves
  EXPECT_EQ(f->Width(), 2 * was.Width());
  changeTo("1");
  EXPECT_EQ(f->BoundsRect(), was);
  EXPECT_EQ(label->BoundsRect(), label1);
  EXPECT_EQ(f->Font()->Height(), font1);
  unsetenv("MIXER_SCALE");
}

// The desktop's new colours are told to the window they came to, as the system's colorization
// message (which the themed forms answer).
TEST_F(UiTest, TheDesktopsNewColoursAreToldToTheirWindow) {
  auto* f = TCustomForm::CreateNew<TMenuForm>(app.get());
  f->Show();
  Pump();
  THostEvent ev;
  ev.Type = THostEventType::ColorsChanged;
  ev.Window = f->NativeWindowId();
  host->Inject(ev);
  Pump();
  EXPECT_EQ(f->ColorsTold, 1);
}

// A control whose drag opens a modal window at its first move, as a failing write raises an error
// box; the window closes itself.
class TModalOnDrag : public TCustomControl {
 public:
  explicit TModalOnDrag(TComponent* owner) : TCustomControl(owner) {}
  std::vector<std::string> Log;

 protected:
  void MouseDown(TMouseButton, TShiftState, int, int) override { Log.push_back("down"); }
  void MouseMove(TShiftState shift, int, int) override {
    if (!(shift & ssLeft)) return;
    Log.push_back("drag");
    if (opened) return;
    opened = true;
    auto* box = TCustomForm::CreateNew<TForm>(nullptr);
    box->SetBounds(500, 500, 100, 60);
    Application->PostCall([box] { box->SetModalResult(mrOk); });
    box->ShowModal();
    TComponent::Free(box);
  }
  void MouseUp(TMouseButton, TShiftState, int x, int y) override {
    Log.push_back("up " + std::to_string(x) + "," + std::to_string(y));
  }
  void Click() override { Log.push_back("click"); }

 private:
  bool opened = false;
};

// A modal window opened while a button is held ends the press, as the system does: the control
// hears of a release away from itself (no click) and holds the pointer no longer. (A slider's drag
// on a device that refuses writes raised one error box after another as the pointer moved on.)
TEST_F(UiTest, AModalWindowEndsAPressInProgress) {
  TForm* f = MakeForm(300, 200);
  auto* c = new TModalOnDrag(f);
  c->SetParent(f);
  c->SetBounds(10, 10, 200, 40);
  Pump();
  const TPoint a = At(c, 20, 20), b = At(c, 60, 20);
  host->MouseMoveTo(a.X, a.Y);
  host->MouseDown(a.X, a.Y);
  Pump();
  ASSERT_EQ(app->CaptureControl(), c);
  host->MouseMoveTo(b.X, b.Y, ssLeft);
  Pump();
  EXPECT_EQ(app->CaptureControl(), nullptr);
  EXPECT_EQ(c->Log, (std::vector<std::string>{"down", "drag", "up -1,-1"}));
}

// A handler that throws (a failed audio call, say) is reported in a message box; the loop goes on.
TEST_F(UiTest, AnExceptionFromAHandlerIsReportedAndTheLoopGoesOn) {
  TForm* f = MakeForm();
  std::vector<std::string> shown;
  TMessageBoxHandler before = SetMessageBoxHandler([&](const std::string& text, const std::string&) {
    shown.push_back(text);
    return mrOk;
  });
  int clicks = 0;
  f->OnClick = [&](TObject*) {
    if (++clicks == 1) throw std::runtime_error("the sound server went away");
  };
  host->Click(150, 250);
  EXPECT_NO_THROW(Pump());
  host->Click(150, 250);
  Pump();
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(shown, std::vector<std::string>{"the sound server went away"});
  SetMessageBoxHandler(before);
}

TEST_F(UiTest, TimersFireOnTheLoopAndStopWhenDisabled) {
  TForm* f = MakeForm();
  auto* t = new TTimer(f);
  int ticks = 0;
  t->SetInterval(10);
  t->OnTimer = [&](TObject*) { ++ticks; };
  app->RunFor(105);
  EXPECT_GE(ticks, 3);
  EXPECT_LE(ticks, 11);
  t->SetEnabled(false);
  int seen = ticks;
  app->RunFor(40);
  EXPECT_EQ(ticks, seen);
  TComponent::Free(t);  // a freed timer leaves the loop
  app->RunFor(20);
}

TEST_F(UiTest, ScreenKnowsMonitorsAndFonts) {
  EXPECT_EQ(Screen->MonitorCount(), 1);
  EXPECT_EQ(Screen->Monitors(0).Bounds, TRect::FromSize(0, 0, 1920, 1080));
  EXPECT_FALSE(Screen->Fonts().empty());
}

}  // namespace
}  // namespace ui
