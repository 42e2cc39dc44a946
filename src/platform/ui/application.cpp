#include "platform/ui/application.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/core/thread.h"
#include "platform/sys/utf8.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/hintwindow.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"

namespace ui {

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

// ---- TScreen -----------------------------------------------------------------------------

UI_IMPLEMENT_CLASS(TScreen, TComponent, (void)b)

const std::vector<std::string>& TScreen::Fonts() {
  if (!FFontsRead) {
    FFonts = gfx::InstalledFontFamilies();
    FFontsRead = true;
  }
  return FFonts;
}

int TScreen::MonitorCount() { return Application ? static_cast<int>(Application->Host()->Monitors().size()) : 0; }

TMonitorInfo TScreen::Monitors(int i) { return Application->Host()->Monitors().at(static_cast<size_t>(i)); }

TMonitorInfo TScreen::MonitorFromRect(const TRect& r) {
  auto mons = Application ? Application->Host()->Monitors() : std::vector<TMonitorInfo>{};
  if (mons.empty()) return {{0, 0, 1024, 768}, {0, 0, 1024, 768}, true};
  const TMonitorInfo* best = &mons[0];
  long long area = -1;
  for (auto& m : mons) {
    TRect i = m.Bounds.Intersect(r);
    long long a = i.IsEmpty() ? 0 : 1LL * i.Width() * i.Height();
    if (a > area || (a == area && m.Primary)) {
      area = a;
      best = &m;
    }
  }
  return *best;
}

int TScreen::Width() { return MonitorFromRect({0, 0, 1, 1}).Bounds.Width(); }
int TScreen::Height() { return MonitorFromRect({0, 0, 1, 1}).Bounds.Height(); }
TRect TScreen::WorkAreaRect() { return MonitorFromRect({0, 0, 1, 1}).WorkArea; }
TPoint TScreen::CursorPos() { return Application ? Application->Host()->CursorPos() : TPoint{}; }

// Chosen where the application is made, so that a host's own tests need none of the others.
std::unique_ptr<IHost> CreateDefaultHost() {
  const char* want = std::getenv("MIXER_HOST");
  if (want && std::string(want) == "headless") return CreateHeadlessHost();
  return CreateNativeHost();
}

// ---- TApplication --------------------------------------------------------------------------

UI_IMPLEMENT_CLASS(TApplication, TComponent, (void)b)

TApplication::TApplication(std::unique_ptr<IHost> host) : TComponent(nullptr), FHost(std::move(host)) {
  if (!FHost) FHost = CreateDefaultHost();
  SetMainThread();
  RestartSynchronize();
  Application = this;
  Screen = new TScreen(nullptr);
  HintWindowClass = &THintWindow::StaticClass();
  RegisterFrameworkClasses();
  IHost* h = FHost.get();
  SetSynchronizeWakeHandler([h] { h->Wake(); });
}

TApplication::~TApplication() {
  FShuttingDown = true;
  FAccessibility.reset();
  while (!FSources.empty()) FSources.pop_back();
  // Workers blocked in a hand-off are released first; none of their work runs any more.
  ShutdownSynchronize();
  TThread::WaitForAll(3000);
  ClosePopups();
  if (FHintWindow) TComponent::Free(FHintWindow);
  FHintWindow = nullptr;
  FPosted.clear();
  while (ComponentCount() > 0) TComponent::Free(Components(ComponentCount() - 1));
  while (Screen && Screen->FormCount() > 0) TComponent::Free(Screen->Forms(Screen->FormCount() - 1));
  SetSynchronizeWakeHandler(nullptr);
  delete Screen;
  Screen = nullptr;
  FTimers.clear();
  Application = nullptr;
  FHost.reset();
}

std::int64_t TApplication::Now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - FStart).count();
}

void TApplication::AddLoopSource(std::shared_ptr<TLoopSource> Source) {
  if (Source) FSources.push_back(std::move(Source));
}

void TApplication::RemoveLoopSource(const TLoopSource* Source) {
  FSources.erase(std::remove_if(FSources.begin(), FSources.end(), [Source](const auto& s) { return s.get() == Source; }),
                 FSources.end());
}

void TApplication::Run() {
  if (FMainForm && !FMainForm->Visible()) FMainForm->Show();
  while (!FTerminated) HandleMessage(-1);
  // Let workers see the end: their hand-offs are refused from here on.
  ShutdownSynchronize();
  TThread::WaitForAll(3000);
}

void TApplication::Terminate() {
  FTerminated = true;
  FHost->Wake();
}

void TApplication::PostCall(std::function<void()> fn) {
  FPosted.push_back(std::move(fn));
  FHost->Wake();
}

void TApplication::ProcessMessages() { HandleMessage(0); }

void TApplication::RunFor(int ms) {
  std::int64_t until = Now() + ms;
  for (;;) {
    std::int64_t left = until - Now();
    if (left <= 0) break;
    HandleMessage(static_cast<int>(left));
  }
  ProcessMessages();
}

int TApplication::NextTimeout() const {
  if (!FPosted.empty() || SynchronizePending()) return 0;
  std::int64_t now = Now(), best = -1;
  auto consider = [&](std::int64_t due) {
    if (due < 0) return;
    std::int64_t d = std::max<std::int64_t>(0, due - now);
    if (best < 0 || d < best) best = d;
  };
  for (auto* t : FTimers) consider(t->Due());
  consider(FHintDue);
  consider(FHintHideDue);
  for (const auto& s : FSources)
    if (const int limit = s->WaitLimitMs(); limit >= 0) consider(now + limit);
  if (FramePending()) consider(FNextFrame);
  if (FFocusCheckDue >= 0) consider(FFocusCheckDue);
  return static_cast<int>(best);
}

bool TApplication::FramePending() const {
  if (FPendingMove) return true;
  for (auto* r : FRoots)
    if (r->FRoot && r->FRoot->NeedsCompose()) return true;
  return false;
}

void TApplication::HandleMessage(int timeoutMs) {
  int next = NextTimeout();
  int t = timeoutMs < 0 ? next : (next < 0 ? timeoutMs : std::min(timeoutMs, next));
  THostEvent ev;
  bool any = false;
  // What an event handler throws is reported, and the loop goes on (like the classic framework).
  auto guarded = [this](auto&& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      HandleException(e);
    }
  };
  const int frame = FHost->FrameInterval();
  // A pointer move waits for the next frame, replaced by a later one; any other event takes the
  // waiting move first, so that a press or a key comes where the pointer was.
  auto takeWaitingMove = [&] {
    if (!FPendingMove) return;
    const THostEvent move = *std::exchange(FPendingMove, std::nullopt);
    guarded([&] { Dispatch(move); });
  };
  auto take = [&](const THostEvent& e) {
    if (frame > 0 && e.Type == THostEventType::MouseMove && (!FPendingMove || FPendingMove->Window == e.Window)) {
      FPendingMove = e;
      return;
    }
    takeWaitingMove();
    guarded([&] { Dispatch(e); });
  };
  if (FHost->WaitEvent(ev, t)) {
    any = true;
    take(ev);
    for (int n = 0; n < 256 && FHost->WaitEvent(ev, 0); ++n) take(ev);
  }
  const bool frameDue = frame <= 0 || Now() >= FNextFrame;
  if (frameDue) takeWaitingMove();
  guarded([&] {  // a queued hand-off's exception is the loop's to report
    if (CheckSynchronize()) any = true;
  });
  while (!FPosted.empty()) {
    auto fn = std::move(FPosted.front());
    FPosted.pop_front();
    guarded(fn);
    any = true;
  }
  guarded([this] { RunTimers(); });
  // A source may remove itself (or another) while it runs.
  for (const auto& s : std::vector<std::shared_ptr<TLoopSource>>(FSources)) guarded([&s] { s->Dispatch(); });
  CheckHint();
  CheckFocus();
  if (frameDue && ComposeAll()) {
    any = true;
    if (frame > 0) FNextFrame = Now() + frame;
  }
  for (const auto& s : std::vector<std::shared_ptr<TLoopSource>>(FSources)) guarded([&s, any] { s->RoundDone(any); });
}

void TApplication::HandleException(const std::exception& E) {
  if (OnException) {
    OnException(this, E);
    return;
  }
  std::fprintf(stderr, "%s\n", E.what());
  ShowMessageBox(E.what());
}

void TApplication::RunTimers() {
  std::int64_t now = Now();
  std::vector<TTimer*> due;
  for (auto* t : FTimers)
    if (t->Due() <= now) due.push_back(t);
  for (auto* t : due)
    if (std::find(FTimers.begin(), FTimers.end(), t) != FTimers.end()) t->Fire(now);
}

void TApplication::AddTimer(TTimer* t) {
  if (std::find(FTimers.begin(), FTimers.end(), t) == FTimers.end()) FTimers.push_back(t);
}

void TApplication::RemoveTimer(TTimer* t) { FTimers.erase(std::remove(FTimers.begin(), FTimers.end(), t), FTimers.end()); }

bool TApplication::ComposeAll() {
  bool any = false;
  for (auto* r : std::vector<TWinControl*>(FRoots))
    if (r->FRoot && r->FRoot->NeedsCompose()) {
      r->FRoot->Compose();
      any = true;
    }
  return any;
}

void TApplication::DrawOwnWindows(gfx::TCanvas* canvas, const TRect& area, const TWinControl* except) const {
  for (TWinControl* w : FRoots) {
    if (w == except || !w->FRoot || !w->FRoot->Shown || w->FRoot->Back.Width() == 0) continue;
    canvas->Draw(w->Left() - area.Left, w->Top() - area.Top, &w->FRoot->Back);
  }
}

void TApplication::RegisterRoot(TWinControl* w) {
  if (std::find(FRoots.begin(), FRoots.end(), w) == FRoots.end()) FRoots.push_back(w);
}

void TApplication::UnregisterRoot(TWinControl* w) {
  FRoots.erase(std::remove(FRoots.begin(), FRoots.end(), w), FRoots.end());
  RemovePopup(w);
}

TWinControl* TApplication::RootForHostId(std::uint32_t id) const {
  for (auto* r : FRoots)
    if (r->FRoot && r->FRoot->HostId == id) return r;
  return nullptr;
}

void TApplication::AddPopup(TWinControl* w, std::function<void()> Dismiss) {
  if (std::find(FPopups.begin(), FPopups.end(), w) == FPopups.end()) FPopups.push_back(w);
  if (Dismiss) FPopupDismiss[w] = std::move(Dismiss);
}

void TApplication::FocusPopup(TWinControl* w) {
  auto it = std::find(FPopups.begin(), FPopups.end(), w);
  if (it == FPopups.end() || it + 1 == FPopups.end()) return;
  TWinControl* was = FPopups.back();
  FPopups.erase(it);
  FPopups.push_back(w);
  if (auto* f = form_of(was); f && f->OnDeactivate) f->OnDeactivate(f);
  if (auto* f = form_of(w); f && f->OnActivate) f->OnActivate(f);
}

void TApplication::RemovePopup(TWinControl* w) {
  const size_t was = FPopups.size();
  FPopups.erase(std::remove(FPopups.begin(), FPopups.end(), w), FPopups.end());
  FPopupDismiss.erase(w);
  // The last menu closed: the keys are the window's again, and assistive technology hears where.
  if (was > 0 && FPopups.empty() && Screen && !Terminated())
    if (TCustomForm* f = Screen->ActiveForm(); f && f->Active() && f->ActiveControl())
      AccessibleNotify(f->ActiveControl(), TAccEvent::FocusGained);
}

void TApplication::ClosePopups() {
  // Newest first; dismissing one may close others (a menu closes its whole chain).
  while (!FPopups.empty()) {
    TWinControl* p = FPopups.back();
    auto it = FPopupDismiss.find(p);
    std::function<void()> dismiss = it == FPopupDismiss.end() ? nullptr : it->second;
    if (dismiss) dismiss();
    else if (auto* m = dynamic_cast<TSystemMenuWindow*>(p)) m->CloseMenu();
    RemovePopup(p);  // whatever its dismissal did
  }
}

void TApplication::PushModal(TCustomForm* f) {
  // As the system does for a modal window: a press in progress ends, since the release will reach
  // the modal window. The holding control hears of it away from itself (a release that clicks
  // nothing), so a drag that raised an error box does not go on under the pointer after it.
  if (TControl* held = FCaptureControl) {
    SetCaptureControl(nullptr);
    held->Perform(WM_LBUTTONUP, 0, MakeMousePos(-1, -1));
  }
  FModal.push_back(f);
}
void TApplication::PopModal(TCustomForm* f) { FModal.erase(std::remove(FModal.begin(), FModal.end(), f), FModal.end()); }

void TApplication::SetCaptureControl(TControl* c) {
  if (c == FCaptureControl) return;
  FCaptureControl = c;
  FHost->CaptureMouse(c != nullptr);
}

namespace {
bool IsAncestorOrSelf(const TControl* anc, const TControl* c) {
  for (; c; c = c->Parent())
    if (c == anc) return true;
  return false;
}
}  // namespace

void TApplication::ControlDestroying(TControl* c) { ControlRemoved(c); }

void TApplication::ControlRemoved(TControl* c) {
  if (IsAncestorOrSelf(c, FCaptureControl)) SetCaptureControl(nullptr);
  if (IsAncestorOrSelf(c, FMouseControl)) FMouseControl = nullptr;
  if (IsAncestorOrSelf(c, FWheelControl)) FWheelControl = nullptr;
  if (IsAncestorOrSelf(c, FHintControl)) CancelHint();
  FocusLeavesFrom(c, /*Quiet=*/true);
}

void TApplication::FocusLeavesFrom(TControl* c, bool Quiet) {
  if (Screen)
    for (auto* f : Screen->FForms)
      if (f != c && IsAncestorOrSelf(c, f->FActiveControl)) f->FocusLeaving(Quiet);
}

void TApplication::ControlHidden(TControl* c) {
  if (IsAncestorOrSelf(c, FCaptureControl)) SetCaptureControl(nullptr);
  if (IsAncestorOrSelf(c, FHintControl)) CancelHint();
  FocusLeavesFrom(c, /*Quiet=*/false);
}

void TApplication::ControlDisabled(TControl* c) {
  if (IsAncestorOrSelf(c, FCaptureControl)) SetCaptureControl(nullptr);
  FocusLeavesFrom(c, /*Quiet=*/false);
}

void TApplication::UpdateMouseControl(TControl* c) {
  if (c == FMouseControl) return;
  TControl* old = FMouseControl;
  FMouseControl = c;
  if (old) old->Perform(CM_MOUSELEAVE);
  if (c && FMouseControl == c) c->Perform(CM_MOUSEENTER);
}

void TApplication::CancelHint() {
  FHintControl = nullptr;
  FHintDue = -1;
  FHintHideDue = -1;
  if (FHintWindow) FHintWindow->ReleaseHandle();
}

namespace {
bool EffectiveShowHint(const TControl* c) {
  while (c) {
    if (!c->ParentShowHint() || !c->Parent()) return c->ShowHint();
    c = c->Parent();
  }
  return false;
}
}  // namespace

void TApplication::ActivateHintAt(TControl* c, TPoint cursor) {
  THintInfo info;
  info.HintControl = c;
  info.HintPos = {cursor.X, cursor.Y + 20};
  info.HintStr = c->Hint();
  info.HideTimeout = HintHidePause;
  info.CursorPos = c->ScreenToClient(cursor);
  TPoint o = c->ChildOrigin();
  info.CursorPos = {info.CursorPos.X + o.X, info.CursorPos.Y + o.Y};
  if (c->Perform(CM_HINTSHOW, 0, reinterpret_cast<std::intptr_t>(&info)) != 0 || info.HintStr.empty()) return;
  if (!FHintWindow || &FHintWindow->ClassType() != HintWindowClass) {
    if (FHintWindow) TComponent::Free(FHintWindow);
    FHintWindow = nullptr;
    const TClassInfo* cls = HintWindowClass ? HintWindowClass : &THintWindow::StaticClass();
    TComponent* w = cls->GetFactory() ? cls->GetFactory()(nullptr) : nullptr;
    FHintWindow = dynamic_cast<THintWindow*>(w);
    if (!FHintWindow) {
      delete w;
      FHintWindow = new THintWindow(nullptr);
    }
  }
  FHintWindow->ScaleToDesktop();
  TRect r = FHintWindow->CalcHintRect(400, info.HintStr);
  FHintWindow->ActivateHint(r.Offset(info.HintPos.X, info.HintPos.Y), info.HintStr);
  FHintHideDue = info.HideTimeout > 0 ? Now() + info.HideTimeout : -1;
}

void TApplication::CheckFocus() {
  if (FFocusCheckDue < 0 || Now() < FFocusCheckDue) return;
  FFocusCheckDue = -1;
  // Another program has the keys: a menu left open would stay above it with no way to close it
  // by keys.
  if (!FAppFocused && !FPopups.empty()) ClosePopups();
}

void TApplication::CheckHint() {
  std::int64_t now = Now();
  if (FHintHideDue >= 0 && now >= FHintHideDue) {
    FHintHideDue = -1;
    if (FHintWindow) FHintWindow->ReleaseHandle();
  }
  if (FHintDue >= 0 && now >= FHintDue && !FHost->PlacesPopups()) FHintDue = -1;  // no hints it cannot place
  if (FHintDue >= 0 && now >= FHintDue) {
    FHintDue = -1;
    TControl* c = FHintControl;
    if (c && ShowHint && c->Showing() && EffectiveShowHint(c)) ActivateHintAt(c, FHost->CursorPos());
  }
}

void TApplication::Dispatch(const THostEvent& ev) {
  TWinControl* root = ev.Window ? RootForHostId(ev.Window) : nullptr;
  auto* form = dynamic_cast<TCustomForm*>(root);
  switch (ev.Type) {
    case THostEventType::Quit:
      Terminate();
      break;
    case THostEventType::CloseRequest:
      if (form) form->Close();
      break;
    case THostEventType::Moved:
      if (root && (root->Left() != ev.X || root->Top() != ev.Y)) {
        root->FLeft = ev.X;
        root->FTop = ev.Y;
        root->Perform(WM_MOVE, 0, MakeMousePos(ev.X, ev.Y));
      }
      break;
    case THostEventType::Resized:
      if (root) {
        const int shadow = root->FRoot->ShadowSize;  // the native window holds the shadow too
        const int w = ev.X - shadow, h = ev.Y - shadow;
        if (root->Width() != w || root->Height() != h) {
          root->SetBoundsInternal(root->Left(), root->Top(), w, h);
          root->FRoot->InvalidateAll();
        } else {
          root->FRoot->PresentAgain();  // the size we asked for: the host has a new surface for it
        }
      }
      break;
    case THostEventType::ScaleChanged:
      if (Screen)
        for (TCustomForm* f : std::vector<TCustomForm*>(Screen->FForms))
          if (f->FFollowsScale) f->ScaleToDesktop();
      break;
    case THostEventType::ColorsChanged:
      // Told to each window as the system tells a top-level window of a new colorization.
      if (root) root->Perform(WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
      break;
    case THostEventType::Exposed:
      if (root) root->FRoot->PresentAgain(ev.Area);
      break;
    case THostEventType::FocusGained:
      if (root) {
        FAppFocused = true;
        FFocusCheckDue = -1;
      }
      if (form && !form->PopupWindow()) form->SetActive(true);
      break;
    case THostEventType::FocusLost:
      if (root) {
        FAppFocused = false;
        FFocusCheckDue = Now() + kFocusSettleMs;
      }
      if (form && !form->PopupWindow()) form->SetActive(false);
      break;
    case THostEventType::MouseLeaveWindow:
      if (root && FMouseControl && FMouseControl->Root() == root->FRoot.get() && !FCaptureControl) {
        UpdateMouseControl(nullptr);
        CancelHint();
      }
      break;
    case THostEventType::MouseDown:
    case THostEventType::MouseUp:
    case THostEventType::MouseMove:
    case THostEventType::MouseWheel:
      if (root) DispatchMouse(root, ev);
      break;
    case THostEventType::KeyDown:
    case THostEventType::KeyUp:
    case THostEventType::Text:
      DispatchKey(ev);
      break;
    default:
      break;
  }
}

void TApplication::EndLostCapture() {
  TControl* c = FCaptureControl;
  c->Perform(WM_LBUTTONUP, 0, MakeMousePos(FCaptureAt.X, FCaptureAt.Y));
  if (FCaptureControl == c) SetCaptureControl(nullptr);
}

void TApplication::DispatchMouse(TWinControl* root, const THostEvent& ev) {
  // The button is up again (a move says so) or pressed anew while a control still holds the
  // pointer from the last press: that press's release was lost, and the control must not go on
  // following a pointer no button holds.
  if (FCaptureControl && ((ev.Type == THostEventType::MouseMove && !(ev.Shift & ssLeft)) ||
                          (ev.Type == THostEventType::MouseDown && ev.Button == TMouseButton::mbLeft)))
    EndLostCapture();
  // Hints are not there for the mouse. The display server may still give one the pointer's events
  // (a slider's position hint follows its thumb, under the pointer mid-drag): they belong to the
  // control that holds the capture, placed by where the pointer is now (the hint has moved since),
  // and to nobody else; a hint never becomes the control under the mouse.
  if (dynamic_cast<THintWindow*>(root)) {
    TControl* c = FCaptureControl;
    if (!c) {
      // Nothing holds the pointer: the event is the window's beneath the hint (a hint still shown
      // where the pointer rested would take the press meant for the row under it), where the
      // pointer is: the places the server gives relative to a hint can be clamped to its size.
      const TPoint at = FHost->CursorPos();
      if (TWinControl* below = WindowBelowHintsAt(at)) {
        THostEvent there = ev;
        there.X = at.X - below->Left();
        there.Y = at.Y - below->Top();
        DispatchMouse(below, there);
      }
      return;
    }
    if (ev.Type != THostEventType::MouseMove && ev.Type != THostEventType::MouseUp) return;
    const TPoint at = c->ScreenToClient(FHost->CursorPos()), o = c->ChildOrigin();
    const std::intptr_t pos = MakeMousePos(at.X + o.X, at.Y + o.Y);
    FCaptureAt = {at.X + o.X, at.Y + o.Y};
    c->Perform(WM_MOUSEMOVE, static_cast<std::intptr_t>(ev.Shift), pos);  // a release ends where it is
    if (ev.Type == THostEventType::MouseUp && ev.Button == TMouseButton::mbLeft) {
      c->Perform(WM_LBUTTONUP, static_cast<std::intptr_t>(ev.Shift), pos);
      if (FCaptureControl == c) SetCaptureControl(nullptr);
    }
    return;
  }
  bool isPopup = std::find(FPopups.begin(), FPopups.end(), root) != FPopups.end();
  if (ev.Type == THostEventType::MouseDown) {
    CancelHint();
    // A click ends a move or size by keys where it is, and is no click of a control.
    if (Screen)
      for (TCustomForm* f : Screen->FForms)
        if (f->KeyTracking() != TCustomForm::TKeyTracking::None) {
          f->EndKeyTracking(true);
          return;
        }
    if (!FPopups.empty() && !isPopup) {
      ClosePopups();
      return;  // the press that dismisses a menu goes nowhere else
    }
    if (!FModal.empty() && root != FModal.back() && !isPopup) return;
  }
  TPoint p{ev.X, ev.Y};
  TControl* hit = root;
  TPoint co = root->ChildOrigin();
  if (p.Y >= co.Y && p.X >= co.X)
    if (TControl* c = root->ControlAtPos({p.X - co.X, p.Y - co.Y}, false, true, true)) hit = c;
  // While a control holds the capture (a button held down on it) the pointer stays its own, as
  // display servers do it: a slider dragged past its end still hears where the pointer goes. Who
  // is under the pointer is settled when the button is released.
  if (!FCaptureControl) UpdateMouseControl(hit);
  TControl* target = FCaptureControl ? FCaptureControl : hit;
  TRect wr = target->WindowRect(false);
  TWinControl* targetRoot = target->Root() ? target->Root()->Control : root;
  // Coordinates relative to the target, also when the capture lies in another window.
  int dx = targetRoot == root ? 0 : root->Left() - targetRoot->Left();
  int dy = targetRoot == root ? 0 : root->Top() - targetRoot->Top();
  int lx = p.X + dx - wr.Left, ly = p.Y + dy - wr.Top;
  TShiftState shift = ev.Shift;
  switch (ev.Type) {
    case THostEventType::MouseMove: {
      TPoint cur = FHost->CursorPos();
      if (hit != FHintControl) {
        if (FHintWindow) FHintWindow->ReleaseHandle();
        FHintHideDue = -1;
        FHintControl = hit;
        FHintDue = Now() + HintPause;
      } else if (cur != FLastCursor && FHintDue >= 0) {
        FHintDue = Now() + HintPause;  // the pointer must rest
      }
      FLastCursor = cur;
      FHost->SetCursorShape(target->Cursor());
      if (target == FCaptureControl) FCaptureAt = {lx, ly};
      target->Perform(WM_MOUSEMOVE, static_cast<std::intptr_t>(shift), MakeMousePos(lx, ly));
      break;
    }
    case THostEventType::MouseDown: {
      FHintDue = -1;
      bool dbl = ev.Clicks >= 2 && (target->ControlStyle() & csDoubleClicks);
      std::uint32_t msg = ev.Button == TMouseButton::mbLeft    ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN)
                          : ev.Button == TMouseButton::mbRight ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN)
                                                               : (dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN);
      if (form_of(root) && !form_of(root)->PopupWindow()) form_of(root)->SetActive(true);
      FCaptureAt = {lx, ly};
      target->Perform(msg, static_cast<std::intptr_t>(shift), MakeMousePos(lx, ly));
      break;
    }
    case THostEventType::MouseUp: {
      std::uint32_t msg = ev.Button == TMouseButton::mbLeft    ? WM_LBUTTONUP
                          : ev.Button == TMouseButton::mbRight ? WM_RBUTTONUP
                                                               : WM_MBUTTONUP;
      target->Perform(msg, static_cast<std::intptr_t>(shift), MakeMousePos(lx, ly));
      if (FCaptureControl == target && ev.Button == TMouseButton::mbLeft) SetCaptureControl(nullptr);
      if (!FCaptureControl) UpdateMouseControl(hit);
      break;
    }
    case THostEventType::MouseWheel: {
      TPoint screen = FHost->CursorPos();
      const std::int64_t now = Now();
      TControl* took = nullptr;
      // Turns that come within kWheelGestureMs of each other, the pointer still, are one gesture.
      if (FWheelControl && now - FWheelAt <= kWheelGestureMs && screen == FWheelCursor && FWheelControl->Showing() &&
          FWheelControl->DoMouseWheel(shift, ev.WheelDelta, screen))
        took = FWheelControl;
      for (TControl* c = hit; c && !took; c = c->Parent())
        if (c->DoMouseWheel(shift, ev.WheelDelta, screen)) took = c;
      FWheelControl = took;
      FWheelAt = now;
      FWheelCursor = screen;
      break;
    }
    default:
      break;
  }
}

TWinControl* TApplication::WindowBelowHintsAt(TPoint at) const {
  auto under = [&](TWinControl* w) {
    return w && w->Showing() && !dynamic_cast<THintWindow*>(w) && w->BoundsRect().Contains(at);
  };
  for (auto it = FPopups.rbegin(); it != FPopups.rend(); ++it)
    if (under(*it)) return *it;
  if (!FModal.empty()) return under(FModal.back()) ? FModal.back() : nullptr;
  if (Screen) {
    if (under(Screen->ActiveForm())) return Screen->ActiveForm();
    for (TCustomForm* f : Screen->FForms)
      if (under(f)) return f;
  }
  return nullptr;
}

TCustomForm* TApplication::form_of(TWinControl* root) { return dynamic_cast<TCustomForm*>(root); }

void TApplication::DispatchKey(const THostEvent& ev) {
  if (!FPopups.empty()) {
    TWinControl* p = FPopups.back();
    if (ev.Type == THostEventType::KeyDown) p->Perform(WM_KEYDOWN, ev.Key, static_cast<std::intptr_t>(ev.Shift));
    return;
  }
  TCustomForm* form = !FModal.empty() ? FModal.back() : (Screen ? Screen->ActiveForm() : nullptr);
  if (!form || !form->Showing()) return;
  TWinControl* target = form->ActiveControl() && form->ActiveControl()->CanFocus() ? form->ActiveControl() : form;
  if (form->KeyTracking() != TCustomForm::TKeyTracking::None) {  // the keys move the window
    if (ev.Type == THostEventType::KeyDown) form->TrackKey(ev.Key, ev.Shift);
    return;
  }
  switch (ev.Type) {
    case THostEventType::KeyDown: {
      CancelHint();
      if (ev.Key == VK_SPACE && (ev.Shift & ssAlt)) {
        form->Perform(WM_SYSCOMMAND, SC_KEYMENU, 0);
        return;
      }
      if (ev.Key == VK_F4 && (ev.Shift & ssAlt)) {
        form->Perform(WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
      }
      // Escape closes a dialog (a modal form), as its close button does.
      if (ev.Key == VK_ESCAPE && !(ev.Shift & (ssShift | ssCtrl | ssAlt)) && !FModal.empty() && form == FModal.back()) {
        form->Close();
        return;
      }
      if (target->Perform(CN_KEYDOWN, ev.Key, static_cast<std::intptr_t>(ev.Shift)) != 0) return;
      TWeakRef<TWinControl> t(target);
      target->Perform(WM_KEYDOWN, ev.Key, static_cast<std::intptr_t>(ev.Shift));
      // Keys that produce no text input still produce their character.
      char32_t ch = ev.Key == VK_RETURN ? U'\r' : ev.Key == VK_ESCAPE ? U'\x1b' : ev.Key == VK_BACK ? U'\b' : 0;
      if (ch && t) t->Perform(WM_CHAR, static_cast<std::intptr_t>(ch), 0);
      break;
    }
    case THostEventType::KeyUp:
      target->Perform(WM_KEYUP, ev.Key, static_cast<std::intptr_t>(ev.Shift));
      break;
    case THostEventType::Text: {
      const std::string& s = ev.Text;
      for (size_t i = 0; i < s.size();)
        target->Perform(WM_CHAR, static_cast<std::intptr_t>(sys::NextUtf8(s, i)), 0);
      break;
    }
    default:
      break;
  }
}

}  // namespace ui
