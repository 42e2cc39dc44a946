// The accessibility bridge on Windows (UI Automation) is not built yet: the program starts without
// one, and screen readers see its windows as the system shows any window.
#include "platform/ui/accessible.h"

namespace ui {

void StartAccessibility(TApplication*) {}

}  // namespace ui
