#include "platform/ui/extctrls.h"

#include "platform/ui/application.h"
#include "platform/ui/forms.h"

namespace ui {

UI_IMPLEMENT_CLASS(TTimer, TComponent, {
  b.Prop("Enabled", &TTimer::Enabled, &TTimer::SetEnabled);
  b.Prop("Interval", &TTimer::Interval, &TTimer::SetInterval);
  b.Event("OnTimer", &TTimer::OnTimer);
})

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) { Update(); }

TTimer::~TTimer() {
  if (FRegistered && Application) Application->RemoveTimer(this);
}

void TTimer::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  Update();
}

void TTimer::SetInterval(int v) {
  if (v == FInterval) return;
  FInterval = v;
  Update();
}

// Runs whenever Enabled, Interval or OnTimer change state: a running timer restarts its count.
void TTimer::Update() {
  bool want = FEnabled && FInterval > 0 && Application;
  if (want) {
    FDue = Application->Now() + FInterval;
    if (!FRegistered) Application->AddTimer(this);
    FRegistered = true;
  } else if (FRegistered) {
    if (Application) Application->RemoveTimer(this);
    FRegistered = false;
  }
}

void TTimer::Fire(std::int64_t now) {
  // The next tick counts from now: a slow handler does not cause a burst of catch-up ticks.
  FDue = now + FInterval;
  if (OnTimer) OnTimer(this);
}

}  // namespace ui
