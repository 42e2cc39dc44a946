// The controls of a session row: their names (a kind and the row's ID), how each is made and
// placed, the name a row shows; and the audio failures a row need not report.
#pragma once

#include <string>

#include "app/appidentity.h"
#include "audio/mmdeviceapi.h"
#include "lumo/button.h"
#include "lumo/panels.h"
#include "lumo/textbox.h"
#include "platform/sys/oserror.h"
#include "platform/sys/utf8.h"

namespace app {

// A failed call because the sound server, the device or the session has just gone away: the
// window is told of that separately and follows it, so there is nothing to show the user.
// A server that did not answer in time is given up like one that went away.
inline bool Vanished(const sys::EOSError& e) {
  return e.ErrorCode() == audio::AUDCLNT_E_SERVICE_NOT_RUNNING || e.ErrorCode() == audio::AUDCLNT_E_DEVICE_INVALIDATED ||
         e.ErrorCode() == audio::AUDCLNT_E_TIMEOUT;
}

template <class F>
void UnlessVanished(F f) {
  try {
    f();
  } catch (const sys::EOSError& e) {
    if (!Vanished(e)) throw;
  }
}

inline const std::string kRowName = "SoundLeveler_", kMuteName = "VolumeMute_", kSliderName = "VolumeSlider_",
                         kIconName = "VolumeIcon_", kNameName = "VolumeName_", kPlayName = "VolumePlay_";

inline std::string Named(const std::string& prefix, int id) { return prefix + std::to_string(id); }

// One of a row's controls: named after its kind and the row's ID, tagged with the ID, placed.
template <class T>
T* RowControl(lumo::FXPanel* row, const std::string& prefix, int id, int left, int top, int width, int height,
              ui::TAnchors anchors) {
  auto* c = new T(row);
  c->SetName(Named(prefix, id));
  c->SetParent(row);
  c->SetTag(id);
  c->SetBounds(left, top, width, height);
  c->SetAnchors(anchors);
  return c;
}

// The output a session plays on; empty where that cannot be told.
std::string SessionDevice(audio::IAudioSessionControl2* Control);

// A mute button like Model (its icons), a toggle read out as such, placed in a row.
lumo::FXButton* MuteButtonLike(lumo::FXButton* Model, lumo::FXPanel* Row, int ID, int Left, int Top);
// A row's panel for a list (scroll box), aligned to the top below the others, Side pixels from
// the list's sides and Above below the row before it.
lumo::FXPanel* NewRow(ui::TWinControl* List, int ID, int Height, int Side, int Above);

// A session's name in a row: plain text on one line, the whole of it (within reason) in the hint.
void ShowName(lumo::FXTextBox* box, const std::string& name, const std::string& media = "");

}  // namespace app
