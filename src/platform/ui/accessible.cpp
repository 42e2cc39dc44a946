/*
 * Holds the one bridge pointer that the header's inline notifiers test.
 */
#include "platform/ui/accessible.h"

namespace ui {

namespace detail {
IAccessibleBridge* gAccessibleBridge = nullptr;
}

void SetAccessibleBridge(IAccessibleBridge* Bridge) { detail::gAccessibleBridge = Bridge; }

}  // namespace ui
