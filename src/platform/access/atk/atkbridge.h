// The controls on the desktop's accessibility bus (AT-SPI), through ATK and its bridge: every
// control an accessible object made when a client first asks for it, the controls' changes turned
// into ATK's signals. The bus is joined only while assistive technology is in use (the bus's
// IsEnabled or ScreenReaderEnabled status), so that nobody pays for it otherwise.
#pragma once

namespace ui {

class TApplication;

// Follows the desktop's accessibility status (read by the desktop settings, which must be
// installed first) and joins the bus once it says assistive technology is in use.
// MIXER_ACCESSIBILITY=1 joins at once, =0 never; NO_AT_BRIDGE=1 (the desktop's own switch) never.
void StartAccessibility(TApplication* App);

}  // namespace ui
