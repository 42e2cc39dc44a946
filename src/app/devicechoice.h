// Where sound goes: the lists of devices the device rows open (choosing one makes it the desktop's
// default), a session row's menu that moves the program to another output, the notice that says
// where it went, and the input section with the default input's row.
#pragma once

#include <string>

#include "audio/mastervolume.h"
#include "lumo/iconview.h"

namespace app {

// A notice's text for a program moved to an output.
std::string MovedNotice(const std::string& Program, const std::string& Device);

// Shows a device's kind in an icon view (the theme's icon font).
void ShowDeviceKind(lumo::FXIconView* View, vexo::TDeviceKind Kind);

// The names of the input section's controls.
inline const std::string kInputSectionName = "InputSection", kInputNameName = "InputName",
                         kInputIconName = "InputIcon";

}  // namespace app
