// Timers that fire on the user-interface thread.
#pragma once

#include "platform/core/classes.h"

namespace ui {

class TTimer : public TComponent {
  UI_DECLARE_CLASS(TTimer)
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  int Interval() const { return FInterval; }
  void SetInterval(int v);
  TNotifyEvent OnTimer;

  // The application's loop: when the timer is next due (ms on the application clock).
  std::int64_t Due() const { return FDue; }
  void Fire(std::int64_t now);

 private:
  void Update();
  bool FEnabled = true;
  int FInterval = 1000;
  std::int64_t FDue = 0;
  bool FRegistered = false;
};

}  // namespace ui
