// The application object (the form list, the message loop, timers, popups, hints, mouse capture)
// and the screen object (monitors, fonts, the cursor).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/forms.h"
#include "platform/ui/host.h"

namespace ui {

class THintWindow;
class TTimer;

// ---- screen ----------------------------------------------------------------------------

class TScreen : public TComponent {
  UI_DECLARE_CLASS(TScreen)
 public:
  explicit TScreen(TComponent* AOwner) : TComponent(AOwner) {}
  int FormCount() const { return static_cast<int>(FForms.size()); }
  TCustomForm* Forms(int i) const { return FForms.at(static_cast<size_t>(i)); }
  TCustomForm* ActiveForm() const { return FActiveForm; }
  const std::vector<std::string>& Fonts();
  int MonitorCount();
  TMonitorInfo Monitors(int i);
  TMonitorInfo MonitorFromRect(const TRect& r);
  int Width();
  int Height();
  TRect WorkAreaRect();
  TPoint CursorPos();

 private:
  friend class TCustomForm;
  friend class TApplication;
  std::vector<TCustomForm*> FForms;
  TCustomForm* FActiveForm = nullptr;
  std::vector<std::string> FFonts;
  bool FFontsRead = false;
};

// ---- application -----------------------------------------------------------------------

// Work that runs in the loop on the user-interface thread beside the windows' events: another
// event loop's dispatch (GLib's, for the accessibility bridge), a diagnostic writer.
class TLoopSource {
 public:
  virtual ~TLoopSource() = default;
  // Each round of the loop, after the timers and before painting.
  virtual void Dispatch() {}
  // At the end of each round; active: something was handled or painted in it.
  virtual void RoundDone(bool /*active*/) {}
  // How long the loop may wait for events before this source needs a round (ms; -1: no limit).
  virtual int WaitLimitMs() const { return -1; }
};

class TApplication : public TComponent {
  UI_DECLARE_CLASS(TApplication)
 public:
  // Without a host, the default one (the platform's native one, or headless when asked for) is made.
  explicit TApplication(std::unique_ptr<IHost> host = nullptr);
  ~TApplication() override;

  void Initialize() {}
  bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
  void SetMainFormOnTaskBar(bool v) { FMainFormOnTaskBar = v; }
  template <class T>
  void CreateForm(T*& ref) {
    ref = TCustomForm::Create<T>(this);
    if (!FMainForm) FMainForm = ref;
  }
  TCustomForm* MainForm() const { return FMainForm; }
  void SetMainForm(TCustomForm* f) { FMainForm = f; }
  // Shows the main form and runs the loop until Terminate.
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Handles every pending event, hand-off and due timer, then repaints; does not wait.
  void ProcessMessages();
  // Waits up to timeoutMs for something to do, then does what is pending.
  void HandleMessage(int timeoutMs = -1);
  // Runs the loop for a while (tests).
  void RunFor(int ms);
  // Runs fn on the user-interface thread after the current event.
  void PostCall(std::function<void()> fn);

  IHost* Host() const { return FHost.get(); }
  // Runs source in every round of the loop from now on, until it is removed or the application
  // ends (before the windows do, in the reverse order of adding).
  void AddLoopSource(std::shared_ptr<TLoopSource> Source);
  void RemoveLoopSource(const TLoopSource* Source);
  // The accessibility service: it ends before the windows do.
  void SetAccessibility(std::shared_ptr<void> Service) { FAccessibility = std::move(Service); }
  std::string Title;
  // An exception that escaped an event handler: OnException when set, else a message box with
  // its text. The loop goes on.
  std::function<void(TObject* Sender, const std::exception& E)> OnException;
  void HandleException(const std::exception& E);
  bool ShowHint = true;
  int HintPause = 500;
  // Wheel turns this close together, the pointer not moved, go on where the gesture began.
  static constexpr int kWheelGestureMs = 1000;
  int HintHidePause = 2500;
  // The class of the hint window; must derive from THintWindow.
  const TClassInfo* HintWindowClass = nullptr;
  THintWindow* HintWindow() const { return FHintWindow; }
  void CancelHint();
  void ActivateHintAt(TControl* c, TPoint screenPos);

  TControl* CaptureControl() const { return FCaptureControl; }
  void SetCaptureControl(TControl* c);
  TControl* MouseControl() const { return FMouseControl; }
  // Open popup windows (menus) close on a press outside them.
  // A window shown above the others until a click elsewhere (or ClosePopups) dismisses it; the
  // newest one takes the keys. Dismiss hides it (by default the system menu's closing).
  void AddPopup(TWinControl* w, std::function<void()> Dismiss = {});
  // Gives the keys to a shown popup (it becomes the newest).
  void FocusPopup(TWinControl* w);
  TWinControl* FocusedPopup() const { return FPopups.empty() ? nullptr : FPopups.back(); }
  void RemovePopup(TWinControl* w);
  void ClosePopups();
  const std::vector<TWinControl*>& Popups() const { return FPopups; }

  // Called by the control layer.
  void ControlDestroying(TControl* c);
  void ControlRemoved(TControl* c);
  void ControlHidden(TControl* c);
  void ControlDisabled(TControl* c);
  void RegisterRoot(TWinControl* w);
  void UnregisterRoot(TWinControl* w);
  TWinControl* RootForHostId(std::uint32_t id) const;
  // Draws this program's shown windows (as last painted, in the order they were made) on a canvas
  // that pictures the screen's area, leaving out one of them.
  void DrawOwnWindows(gfx::TCanvas* canvas, const TRect& area, const TWinControl* except) const;
  void PushModal(TCustomForm* f);
  void PopModal(TCustomForm* f);
  void AddTimer(TTimer* t);
  void RemoveTimer(TTimer* t);
  // Monotonic milliseconds since the application started.
  std::int64_t Now() const;

 private:
  void Dispatch(const THostEvent& ev);
  void DispatchMouse(TWinControl* root, const THostEvent& ev);
  // The program's window (no hint) at a screen point: menus first, then a modal form, the active
  // form and the others.
  TWinControl* WindowBelowHintsAt(TPoint at) const;
  void DispatchKey(const THostEvent& ev);
  void UpdateMouseControl(TControl* c);
  void RunTimers();
  bool ComposeAll();  // true when anything was painted
  int NextTimeout() const;
  void CheckHint();
  static TCustomForm* form_of(TWinControl* root);

  std::unique_ptr<IHost> FHost;
  std::vector<std::shared_ptr<TLoopSource>> FSources;
  std::shared_ptr<void> FAccessibility;
  bool FMainFormOnTaskBar = true;
  TCustomForm* FMainForm = nullptr;
  bool FTerminated = false;
  bool FShuttingDown = false;
  TControl* FCaptureControl = nullptr;
  TPoint FCaptureAt;  // where the holding control last heard the pointer, in its own pixels
  // A release the display server never gave (the pointer's hold was lost on the way): the holding
  // control is released where it last heard the pointer.
  void EndLostCapture();
  // A form whose focused control is c or inside it moves the focus on (Quiet: c is going).
  void FocusLeavesFrom(TControl* c, bool Quiet);
  TControl* FMouseControl = nullptr;
  std::vector<TWinControl*> FRoots;
  std::vector<TWinControl*> FPopups;
  std::map<TWinControl*, std::function<void()>> FPopupDismiss;
  std::vector<TCustomForm*> FModal;
  std::vector<TTimer*> FTimers;
  std::deque<std::function<void()>> FPosted;
  std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
  // Hint state.
  THintWindow* FHintWindow = nullptr;
  TControl* FHintControl = nullptr;
  std::int64_t FHintDue = -1, FHintHideDue = -1;
  // Frames at the host's pace: the earliest time of the next, and the latest pointer move not yet
  // taken (moves faster than frames replace each other).
  std::int64_t FNextFrame = 0;
  std::optional<THostEvent> FPendingMove;
  bool FramePending() const;
  TPoint FLastCursor;
  // A wheel gesture: the control that took its last turn, when, and where the pointer was. The
  // next turns go to it while the wheel keeps turning and the pointer stays (the list scrolling a
  // slider under a still pointer does not hand the wheel to the slider).
  // Whether a window of the program has the keyboard focus; when the last one loses it, the
  // menus close once the focus has settled (it may be moving to a window of ours).
  bool FAppFocused = false;
  std::int64_t FFocusCheckDue = -1;
  static constexpr int kFocusSettleMs = 150;
  void CheckFocus();
  TControl* FWheelControl = nullptr;
  std::int64_t FWheelAt = 0;
  TPoint FWheelCursor;
};

extern TApplication* Application;
extern TScreen* Screen;

}  // namespace ui
