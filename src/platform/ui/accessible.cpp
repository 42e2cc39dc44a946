#include "platform/ui/accessible.h"

namespace ui {

namespace detail {
IAccessibleBridge* gAccessibleBridge = nullptr;
}

IAccessibleBridge* AccessibleBridge() { return detail::gAccessibleBridge; }
void SetAccessibleBridge(IAccessibleBridge* Bridge) { detail::gAccessibleBridge = Bridge; }

const char* AccRoleName(TAccRole Role) {
  switch (Role) {
    case TAccRole::Application: return "application";
    case TAccRole::Frame: return "frame";
    case TAccRole::Panel: return "panel";
    case TAccRole::Label: return "label";
    case TAccRole::PushButton: return "push button";
    case TAccRole::ToggleButton: return "toggle button";
    case TAccRole::Slider: return "slider";
    case TAccRole::Image: return "image";
    case TAccRole::ScrollPane: return "scroll pane";
    case TAccRole::ScrollBar: return "scroll bar";
    case TAccRole::Filler: return "filler";
    case TAccRole::Unknown: break;
  }
  return "unknown";
}

}  // namespace ui
