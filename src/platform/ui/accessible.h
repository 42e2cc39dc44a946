// What controls tell assistive technology: a role, a name, a state set and a value, and the
// changes worth announcing. The controls only describe themselves; a bridge (set while someone
// listens) turns this into the desktop's accessibility protocol. Without a bridge a notification
// is one pointer test.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/types.h"

namespace ui {

class TControl;

// None: the control is left out of the tree (it shows nothing of its own).
enum class TAccRole {
  Unknown, Application, Frame, Panel, Label, PushButton, ToggleButton, Slider, Image, ScrollPane, ScrollBar, Filler,
  Window, Alert, Notification, Menu, MenuItem, CheckMenuItem, RadioMenuItem, Separator, TitleBar, None
};

enum TAccState : std::uint32_t {
  asEnabled = 1u << 0,
  asVisible = 1u << 1,
  asShowing = 1u << 2,
  asFocusable = 1u << 3,
  asFocused = 1u << 4,
  asCheckable = 1u << 5,
  asChecked = 1u << 6,
  asActive = 1u << 7,
  asHorizontal = 1u << 8,
  asVertical = 1u << 9,
  asResizable = 1u << 10,
  asDefunct = 1u << 11,
  asSelected = 1u << 12,
  asModal = 1u << 13,
};
using TAccStates = std::uint32_t;

struct TAccValue {
  double Minimum = 0, Maximum = 0, Current = 0, Step = 0;
  std::string Text;  // as the window shows it ("44 %"); empty: the number
};

// Parts a control draws itself that assistive technology sees as objects of their own: a menu's
// items, a title bar and its close button. Parent: the index of the item holding this one, or -1
// for the control itself. Bounds: in the control's coordinates.
struct TAccItem {
  int Parent = -1;
  TAccRole Role = TAccRole::Unknown;
  std::string Name, Shortcut;
  TAccStates States = 0;
  TRect Bounds{};
  bool HasAction = false;
};

class IAccessibleItems {
 public:
  virtual ~IAccessibleItems() = default;
  virtual int AccessibleItemCount() const = 0;
  virtual TAccItem AccessibleItem(int Index) const = 0;
  // The item's action (a click), after the caller has returned; false when it has none.
  virtual bool DoAccessibleItemAction(int Index) = 0;
};

enum class TAccEvent {
  ChildAdded,        // Other was inserted into the control
  ChildRemoved,      // Other left the control
  NameChanged,
  DescriptionChanged,
  StateChanged,      // some state may differ: the bridge compares
  ValueChanged,
  FocusGained,
  Destroyed,
  ItemsChanged,  // the control's items are others now (Other: unused)
};

class IAccessibleBridge {
 public:
  virtual ~IAccessibleBridge() = default;
  virtual void Notify(TControl* Control, TAccEvent Event, TControl* Other) = 0;
  // An event of one of the control's items (FocusGained, StateChanged, NameChanged).
  virtual void NotifyItem(TControl* Control, TAccEvent Event, int Item) = 0;
};

// The bridge in use (null while nobody listens).
void SetAccessibleBridge(IAccessibleBridge* Bridge);

class TApplication;
// Starts the platform's accessibility bridge (access/atk here: AT-SPI through ATK), which sets
// itself as the bridge once assistive technology is in use. It follows the desktop's
// accessibility status (read by the desktop settings, which must be installed first);
// MIXER_ACCESSIBILITY=1 joins at once, =0 never; NO_AT_BRIDGE=1 (the desktop's own switch) never.
void StartAccessibility(TApplication* App);

namespace detail {
extern IAccessibleBridge* gAccessibleBridge;
}

inline void AccessibleNotify(TControl* Control, TAccEvent Event, TControl* Other = nullptr) {
  if (detail::gAccessibleBridge) detail::gAccessibleBridge->Notify(Control, Event, Other);
}
inline void AccessibleNotifyItem(TControl* Control, TAccEvent Event, int Item) {
  if (detail::gAccessibleBridge) detail::gAccessibleBridge->NotifyItem(Control, Event, Item);
}
inline bool AccessibilityInUse() { return detail::gAccessibleBridge != nullptr; }

}  // namespace ui
