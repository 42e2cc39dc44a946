// The controls on the desktop's accessibility bus (AT-SPI), through ATK and its bridge: every
// control an accessible object made when a client first asks for it, the controls' changes turned
// into ATK's signals. The bus is joined only while assistive technology is in use (the bus's
// IsEnabled or ScreenReaderEnabled status), so that nobody pays for it otherwise.

#include <atk-bridge.h>
#include <atk/atk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/access/atk/glibpump.h"
#include "platform/core/thread.h"
#include "platform/sys/linux/desktop_settings.h"
#include "platform/sys/linux/sharedlib.h"
#include "platform/ui/accessible.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"

namespace ui {

namespace {

// ---- the accessible objects ------------------------------------------------------------------

struct TAccObject {
  // Must stay the first field: GObject and ATK handle the same address as an AtkObject, and Acc
  // casts it back.
  AtkObject parent;
  TControl* control;  // null once the control is gone (the object is then defunct)
  int item;           // one of the control's drawn items, or -1 for the control itself
  TAccStates states;  // as last announced
  double value;       // as last announced (NaN: none yet)
  // This and the description hold the text last handed to ATK. The object owns them: Keep replaces
  // them and Finalize frees them.
  gchar* name;
  gchar* description;
};

struct TAccObjectClass {
  AtkObjectClass parent;
};

// An unchecked cast, valid for LumoAccessible and the types derived from it. The application's
// root object is a plain AtkObject without these fields and must not be passed here.
TAccObject* Acc(gpointer o) { return reinterpret_cast<TAccObject*>(o); }
// Set by ObjectClassInit to ATK's own object class, which Finalize chains up to.
gpointer gObjectParentClass = nullptr;

class TAtkBridge;
// Null until the bus is being joined and again after shutdown. The three lookups below then return
// null.
TAtkBridge* gBridge = nullptr;

AtkObject* ObjectFor(TControl* c);  // made on first use
AtkObject* ItemObjectFor(TControl* c, int item);
AtkObject* RootObject();

// The control's drawn items (none when it has no provider or the index is out of range).
bool ItemOf(TAccObject* a, TAccItem& out) {
  // False covers two cases, an object for the control itself and an item that no longer exists, so
  // callers test a->item as well to tell them apart.
  if (!a->control || a->item < 0) return false;
  IAccessibleItems* items = a->control->AccessibleItems();
  if (!items || a->item >= items->AccessibleItemCount()) return false;
  out = items->AccessibleItem(a->item);
  return true;
}

// The indexes of the items under one item (-1: the control's own top ones).
std::vector<int> ItemChildren(TControl* c, int parent) {
  // The result holds indexes into the provider's flat list, not positions among siblings. With
  // item parents -1, -1, 0, 0, the children of item 0 are items 2 and 3.
  std::vector<int> out;
  if (IAccessibleItems* items = c->AccessibleItems()) {
    const int n = items->AccessibleItemCount();
    for (int i = 0; i < n; ++i)
      if (items->AccessibleItem(i).Parent == parent) out.push_back(i);
  }
  return out;
}

// What a control holds on the bus: its top items first (a title bar, a menu's entries), then its
// shown children in reading order.
struct TChildren {
  // Items before controls is the numbering clients see. RefChild and AccessibleIndex both count
  // this way and must change together.
  std::vector<int> items;
  std::vector<TControl*> controls;
  int Count() const { return static_cast<int>(items.size() + controls.size()); }
};

TChildren ChildrenOf(TControl* c) {
  TChildren out;
  out.items = ItemChildren(c, -1);
  // Only a windowed control can hold child controls; any other has its drawn items alone.
  if (auto* w = dynamic_cast<TWinControl*>(c)) out.controls = w->AccessibleChildren();
  return out;
}

// The child's position on the bus, or -1 when the parent does not show it. Behind two drawn items,
// the second shown control has index 2 + 1 = 3.
int AccessibleIndex(TWinControl* parent, TControl* child) {
  TChildren ch = ChildrenOf(parent);
  auto it = std::find(ch.controls.begin(), ch.controls.end(), child);
  return it == ch.controls.end() ? -1 : static_cast<int>(ch.items.size() + size_t(it - ch.controls.begin()));
}

// Text that crosses the bus must be UTF-8; names may come from other programs.
gchar* ValidText(const std::string& s) { return g_utf8_make_valid(s.c_str(), static_cast<gssize>(s.size())); }

AtkRole ToAtkRole(TAccRole r) {
  switch (r) {
    case TAccRole::Application: return ATK_ROLE_APPLICATION;
    case TAccRole::Frame: return ATK_ROLE_FRAME;
    case TAccRole::Panel: return ATK_ROLE_PANEL;
    case TAccRole::Label: return ATK_ROLE_LABEL;
    case TAccRole::PushButton: return ATK_ROLE_PUSH_BUTTON;
    case TAccRole::ToggleButton: return ATK_ROLE_TOGGLE_BUTTON;
    case TAccRole::Slider: return ATK_ROLE_SLIDER;
    case TAccRole::Image: return ATK_ROLE_IMAGE;
    case TAccRole::ScrollPane: return ATK_ROLE_SCROLL_PANE;
    case TAccRole::ScrollBar: return ATK_ROLE_SCROLL_BAR;
    case TAccRole::Filler: return ATK_ROLE_FILLER;
    case TAccRole::Window: return ATK_ROLE_WINDOW;
    case TAccRole::Alert: return ATK_ROLE_ALERT;
    case TAccRole::Menu: return ATK_ROLE_MENU;
    case TAccRole::MenuItem: return ATK_ROLE_MENU_ITEM;
    case TAccRole::CheckMenuItem: return ATK_ROLE_CHECK_MENU_ITEM;
    case TAccRole::RadioMenuItem: return ATK_ROLE_RADIO_MENU_ITEM;
    case TAccRole::Notification: return ATK_ROLE_NOTIFICATION;
    case TAccRole::Separator: return ATK_ROLE_SEPARATOR;
    case TAccRole::TitleBar: return ATK_ROLE_TITLE_BAR;
    case TAccRole::None:
    case TAccRole::Unknown: break;
  }
  return ATK_ROLE_UNKNOWN;
}

// One state may stand for two of ATK's, such as asEnabled for both ENABLED and SENSITIVE.
// RefStateSet and AnnounceStates both read this table, so the set a client fetches agrees with the
// changes it is told of.
const std::pair<TAccState, AtkStateType> kStateMap[] = {
    {asEnabled, ATK_STATE_ENABLED},     {asEnabled, ATK_STATE_SENSITIVE},   {asVisible, ATK_STATE_VISIBLE},
    {asShowing, ATK_STATE_SHOWING},     {asFocusable, ATK_STATE_FOCUSABLE}, {asFocused, ATK_STATE_FOCUSED},
    {asCheckable, ATK_STATE_CHECKABLE}, {asChecked, ATK_STATE_CHECKED},     {asChecked, ATK_STATE_PRESSED},
    {asActive, ATK_STATE_ACTIVE},       {asHorizontal, ATK_STATE_HORIZONTAL}, {asVertical, ATK_STATE_VERTICAL},
    {asResizable, ATK_STATE_RESIZABLE}, {asDefunct, ATK_STATE_DEFUNCT},     {asSelected, ATK_STATE_SELECTED},
    {asSelected, ATK_STATE_SELECTABLE}, {asModal, ATK_STATE_MODAL},
};

// The forms the application shows, in the order they were made: the root's children.
std::vector<TCustomForm*> ShownForms() {
  // The position in this list is the form's child index under the root, so hiding a form shifts
  // the ones behind it.
  std::vector<TCustomForm*> out;
  if (!Screen) return out;
  for (int i = 0; i < Screen->FormCount(); ++i)
    if (TCustomForm* f = Screen->Forms(i); f->Visible()) out.push_back(f);
  return out;
}

// A control without a parent is looked for among the shown forms. The result is -1 when the tree
// does not show the control, and Notify sends no child signal then.
int IndexInParent(TControl* c) {
  if (TWinControl* p = c->Parent()) return AccessibleIndex(p, c);
  auto forms = ShownForms();
  for (size_t i = 0; i < forms.size(); ++i)
    if (forms[i] == c) return static_cast<int>(i);
  return -1;
}

// ATK does not own the texts it is handed: the object keeps the last one of each.
const gchar* Keep(gchar*& slot, const std::string& text) {
  // The pointer returned earlier for this slot dies here, so a text is good only until the same
  // one is asked of the same object again.
  g_free(slot);
  slot = ValidText(text);
  return slot;
}

const gchar* GetName(AtkObject* o) {
  TAccObject* a = Acc(o);
  if (TAccItem it; ItemOf(a, it)) return Keep(a->name, it.Name);
  // Null when the control is gone or the item has vanished; an item never falls back to its
  // control's name.
  return a->control && a->item < 0 ? Keep(a->name, a->control->AccessibleName()) : nullptr;
}

const gchar* GetDescription(AtkObject* o) {
  TAccObject* a = Acc(o);
  // Drawn items have no description of their own.
  return a->control && a->item < 0 ? Keep(a->description, a->control->AccessibleDescription()) : nullptr;
}

// Returns a borrowed pointer, as ATK expects of this call; the bridge's maps hold the reference. A
// nested item answers with the item holding it, a top item with its control, and a control without
// a parent with the root.
AtkObject* GetParent(AtkObject* o) {
  TAccObject* a = Acc(o);
  TControl* c = a->control;
  if (!c) return nullptr;
  if (a->item >= 0) {
    TAccItem it;
    if (!ItemOf(a, it)) return nullptr;
    return it.Parent >= 0 ? ItemObjectFor(c, it.Parent) : ObjectFor(c);
  }
  if (TWinControl* p = c->Parent()) return ObjectFor(p);
  return RootObject();
}

// Builds the same lists as RefChild, so a count and the children fetched after it agree as long as
// the control has not changed in between.
gint GetNChildren(AtkObject* o) {
  TAccObject* a = Acc(o);
  if (!a->control) return 0;
  if (a->item >= 0) return static_cast<gint>(ItemChildren(a->control, a->item).size());
  return ChildrenOf(a->control).Count();
}

// Makes the child's object if this is the first time it is asked for. With two top items and three
// controls, index 3 is controls[3 - 2], the second control. An index past the end gives null.
AtkObject* RefChild(AtkObject* o, gint i) {
  TAccObject* a = Acc(o);
  if (!a->control || i < 0) return nullptr;
  AtkObject* child = nullptr;
  if (a->item >= 0) {
    auto items = ItemChildren(a->control, a->item);
    if (size_t(i) < items.size()) child = ItemObjectFor(a->control, items[size_t(i)]);
  } else {
    TChildren ch = ChildrenOf(a->control);
    if (size_t(i) < ch.items.size()) child = ItemObjectFor(a->control, ch.items[size_t(i)]);
    else if (size_t(i) < ch.items.size() + ch.controls.size()) child = ObjectFor(ch.controls[size_t(i) - ch.items.size()]);
  }
  // ATK's caller owns the reference it gets, so one is added to the one the bridge keeps.
  return child ? static_cast<AtkObject*>(g_object_ref(child)) : nullptr;
}

gint GetIndexInParent(AtkObject* o) {
  TAccObject* a = Acc(o);
  TControl* c = a->control;
  if (!c) return -1;
  if (a->item >= 0) {
    TAccItem it;
    if (!ItemOf(a, it)) return -1;
    // The item's own number is not its index on the bus: with parents -1, -1, 0, 0, item 3 is
    // child 1 of item 0.
    auto siblings = ItemChildren(c, it.Parent);
    auto at = std::find(siblings.begin(), siblings.end(), a->item);
    return at == siblings.end() ? -1 : static_cast<gint>(at - siblings.begin());
  }
  return IndexInParent(c);
}

AtkRole GetRole(AtkObject* o) {
  TAccObject* a = Acc(o);
  if (TAccItem it; ItemOf(a, it)) return ToAtkRole(it.Role);
  // INVALID marks an object whose control or item has gone, as opposed to UNKNOWN for a live one
  // without a matching role.
  return a->control && a->item < 0 ? ToAtkRole(a->control->AccessibleRole()) : ATK_ROLE_INVALID;
}

// Asks the control or its provider anew each time. A missing control and an item index past the
// end both read as asDefunct.
TAccStates StatesOf(TAccObject* a) {
  if (a->item >= 0) {
    TAccItem it;
    return ItemOf(a, it) ? it.States : asDefunct;
  }
  return a->control ? a->control->AccessibleStates() : asDefunct;
}

// The new set belongs to the caller. It shows the states as they are now, not those last announced
// in a->states.
AtkStateSet* RefStateSet(AtkObject* o) {
  AtkStateSet* set = atk_state_set_new();
  TAccStates s = StatesOf(Acc(o));
  for (auto [mine, theirs] : kStateMap)
    if (s & mine) atk_state_set_add_state(set, theirs);
  return set;
}

// Runs when the last reference goes, which may be a client's and long after the control's end. It
// therefore frees only the texts and leaves the control alone.
void Finalize(GObject* o) {
  g_free(Acc(o)->name);
  g_free(Acc(o)->description);
  G_OBJECT_CLASS(gObjectParentClass)->finalize(o);
}

// Runs once, for the base type. The subtypes register no class initialiser of their own and
// inherit these methods, so gObjectParentClass stays ATK's class for them too.
void ObjectClassInit(gpointer klass, gpointer) {
  gObjectParentClass = g_type_class_peek_parent(klass);
  auto* ac = ATK_OBJECT_CLASS(klass);
  ac->get_name = GetName;
  ac->get_description = GetDescription;
  ac->get_parent = GetParent;
  ac->get_n_children = GetNChildren;
  ac->ref_child = RefChild;
  ac->get_index_in_parent = GetIndexInParent;
  ac->get_role = GetRole;
  ac->ref_state_set = RefStateSet;
  G_OBJECT_CLASS(klass)->finalize = Finalize;
}

// Component: where the control is.
void GetExtents(AtkComponent* o, gint* x, gint* y, gint* w, gint* h, AtkCoordType type) {
  // Everything stays -1 for an object whose control is gone.
  TAccObject* a = Acc(o);
  TControl* c = a->control;
  TPoint p{-1, -1};
  int cw = -1, ch = -1;
  if (TAccItem it; ItemOf(a, it)) {
    // The item's rectangle, from its control's place (or its holding item's).
    TPoint base = c->ScreenPos();
    // An item's bounds are relative to its control, so the base is the control's corner, in the
    // window or on the screen.
    if (type == ATK_XY_WINDOW) base = {c->WindowRect(false).Left, c->WindowRect(false).Top};
    // Relative to the parent, the holding item's corner is taken off: a holder at Left 10 and an
    // item at Left 25 give 15. A top item uses an empty holder and keeps its bounds.
    if (type == ATK_XY_PARENT) {
      const TRect holder = it.Parent >= 0 ? c->AccessibleItems()->AccessibleItem(it.Parent).Bounds : TRect{};
      base = {-holder.Left, -holder.Top};
    }
    p = {base.X + it.Bounds.Left, base.Y + it.Bounds.Top};
    cw = it.Bounds.Width();
    ch = it.Bounds.Height();
  } else if (c) {
    cw = c->Width();
    ch = c->Height();
    if (type == ATK_XY_WINDOW) {
      const TRect r = c->WindowRect(false);
      p = {r.Left, r.Top};
    } else if (type == ATK_XY_PARENT) {
      p = {c->Left(), c->Top()};
    } else {
      p = c->ScreenPos();
    }
  }
  // Any of the four may be null; the image calls below ask for only the size or only the position.
  if (x) *x = p.X;
  if (y) *y = p.Y;
  if (w) *w = cw;
  if (h) *h = ch;
}

gboolean GrabFocus(AtkComponent* o) {
  // Items cannot take the focus on request; only a windowed control that can be focused at this
  // moment does.
  if (Acc(o)->item >= 0) return FALSE;
  auto* w = dynamic_cast<TWinControl*>(Acc(o)->control);
  if (!w || !w->CanFocus()) return FALSE;
  w->SetFocus();
  return TRUE;
}

void ComponentInit(gpointer iface, gpointer) {
  auto* c = static_cast<AtkComponentIface*>(iface);
  c->get_extents = GetExtents;
  c->grab_focus = GrabFocus;
}

// Value: sliders.
bool ValueOf(gpointer o, TAccValue& v) {
  // Fails for a control that has gone, for an item and for a control that reports no value. The
  // getters then answer 0 or null.
  TControl* c = Acc(o)->control;
  return c && Acc(o)->item < 0 && c->AccessibleValue(v);
}

void SetDouble(GValue* g, double d) {
  // The GValue must arrive zero-filled: g_value_init refuses one that already has a type.
  g_value_init(g, G_TYPE_DOUBLE);
  g_value_set_double(g, d);
}

// The older interface's getters, one a field.
template <double TAccValue::*Field>
void GetValueField(AtkValue* o, GValue* g) {
  TAccValue v;
  SetDouble(g, ValueOf(o, v) ? v.*Field : 0.0);
}

// Does not test for an item because ItemType never gives an item the value interface. The result
// is the control's own answer, false if it declined.
bool SetValueOf(gpointer o, double d) {
  TControl* c = Acc(o)->control;
  return c && c->SetAccessibleValue(d);
}

gboolean SetCurrentValue(AtkValue* o, const GValue* g) {
  // Other numeric types are accepted by conversion, so an integer 40 is set as 40.0. A type GLib
  // cannot turn into a double is refused before the control is touched.
  if (!G_VALUE_HOLDS(g, G_TYPE_DOUBLE) && !g_value_type_transformable(G_VALUE_TYPE(g), G_TYPE_DOUBLE)) return FALSE;
  GValue d = G_VALUE_INIT;
  g_value_init(&d, G_TYPE_DOUBLE);
  g_value_transform(g, &d);
  const bool ok = SetValueOf(o, g_value_get_double(&d));
  g_value_unset(&d);
  return ok;
}

void GetValueAndText(AtkValue* o, gdouble* value, gchar** text) {
  TAccValue v;
  const bool has = ValueOf(o, v);
  if (value) *value = has ? v.Current : 0.0;
  // The text is newly allocated and the caller frees it. Without a text from the control the
  // number is written out, so 0.5 reads "0.5" and 40.0 reads "40".
  if (text) *text = !has ? nullptr : v.Text.empty() ? g_strdup_printf("%g", v.Current) : ValidText(v.Text);
}

// The range is new and the caller's to free; null when the control reports no value.
AtkRange* GetRange(AtkValue* o) {
  TAccValue v;
  return ValueOf(o, v) ? atk_range_new(v.Minimum, v.Maximum, nullptr) : nullptr;
}

gdouble GetIncrement(AtkValue* o) {
  TAccValue v;
  return ValueOf(o, v) ? v.Step : 0.0;
}

void SetValue(AtkValue* o, const gdouble d) { SetValueOf(o, d); }

// Fills ATK's older GValue calls and the newer plain ones. Both read the same TAccValue, so a
// client gets the same numbers whichever it uses.
void ValueInit(gpointer iface, gpointer) {
  auto* v = static_cast<AtkValueIface*>(iface);
  v->get_current_value = GetValueField<&TAccValue::Current>;
  v->get_maximum_value = GetValueField<&TAccValue::Maximum>;
  v->get_minimum_value = GetValueField<&TAccValue::Minimum>;
  v->set_current_value = SetCurrentValue;
  v->get_minimum_increment = GetValueField<&TAccValue::Step>;
  v->get_value_and_text = GetValueAndText;
  v->get_range = GetRange;
  v->get_increment = GetIncrement;
  v->set_value = SetValue;
}

// Action: buttons. The click runs after the bus call has been answered, as the user's click
// would, so that whatever it opens does not run inside the bus's dispatch.
bool HasAction(TAccObject* a) {
  // An item's flag is read live, so an object whose type carries the action interface can still
  // report no action.
  if (a->item >= 0) {
    TAccItem it;
    return ItemOf(a, it) && it.HasAction;
  }
  return a->control && !a->control->AccessibleAction().empty();
}

// There is one action, number 0. TRUE means the click has been queued, not that it has run.
gboolean DoAction(AtkAction* o, gint i) {
  if (i != 0 || !HasAction(Acc(o)) || !Application) return FALSE;
  // Keeps the object alive until the queued call runs, since the control may be destroyed
  // meanwhile. The call gives the reference back on every path.
  gpointer ref = g_object_ref(o);
  Application->PostCall([ref] {
    TAccObject* a = Acc(ref);
    // Looked up again because time has passed: the control may be gone, or its items fewer than
    // when the client asked.
    if (TControl* c = a->control) {
      if (a->item < 0) c->DoAccessibleAction();
      else if (IAccessibleItems* items = c->AccessibleItems(); items && a->item < items->AccessibleItemCount())
        items->DoAccessibleItemAction(a->item);
    }
    g_object_unref(ref);
  });
  return TRUE;
}

gint GetNActions(AtkAction* o) { return HasAction(Acc(o)) ? 1 : 0; }

// The names are few and fixed: keep each once for the life of the program.
const gchar* KeptName(const std::string& n) {
  // Map entries do not move when others are added, so a pointer handed out earlier stays good.
  // Equal texts share one entry.
  static std::map<std::string, std::string> names;
  return names.try_emplace(n, n).first->second.c_str();
}

const gchar* GetActionName(AtkAction* o, gint i) {
  TAccObject* a = Acc(o);
  if (i != 0 || !HasAction(a)) return nullptr;
  // HasAction has already made sure that the control is alive and its action's name is not empty.
  return KeptName(a->item >= 0 ? "click" : a->control->AccessibleAction());
}

const gchar* GetKeybinding(AtkAction* o, gint i) {
  TAccItem it;
  // ItemOf is false for a control's own object, so only drawn items report a shortcut.
  if (i != 0 || !ItemOf(Acc(o), it) || it.Shortcut.empty()) return nullptr;
  return KeptName(it.Shortcut);
}

void ActionInit(gpointer iface, gpointer) {
  auto* a = static_cast<AtkActionIface*>(iface);
  a->do_action = DoAction;
  a->get_n_actions = GetNActions;
  a->get_name = GetActionName;
  a->get_keybinding = GetKeybinding;
}

// Image: the icon view.
const gchar* GetImageDescription(AtkImage* o) { return GetDescription(ATK_OBJECT(o)); }
// Every object has the component interface from the base type, so the image calls can take size
// and place from GetExtents.
void GetImageSize(AtkImage* o, gint* w, gint* h) { GetExtents(ATK_COMPONENT(o), nullptr, nullptr, w, h, ATK_XY_SCREEN); }
void GetImagePosition(AtkImage* o, gint* x, gint* y, AtkCoordType type) {
  GetExtents(ATK_COMPONENT(o), x, y, nullptr, nullptr, type);
}

void ImageInit(gpointer iface, gpointer) {
  auto* m = static_cast<AtkImageIface*>(iface);
  m->get_image_description = GetImageDescription;
  m->get_image_size = GetImageSize;
  m->get_image_position = GetImagePosition;
}

void InstanceInit(GTypeInstance* o, gpointer) {
  TAccObject* a = Acc(o);
  a->control = nullptr;
  a->item = -1;
  a->states = 0;
  // NaN equals nothing, not even itself, so the first value change is always announced, even one
  // to 0.
  a->value = std::nan("");
  a->name = nullptr;
  a->description = nullptr;
}

GType ObjectType() {
  // GObject takes a type name only once per process, so the registration sits in a static
  // initialiser. The component interface added here is inherited by every subtype.
  static GType t = [] {
    GType t = g_type_register_static_simple(ATK_TYPE_OBJECT, "LumoAccessible", sizeof(TAccObjectClass), ObjectClassInit,
                                            sizeof(TAccObject), InstanceInit, GTypeFlags(0));
    const GInterfaceInfo component{ComponentInit, nullptr, nullptr};
    g_type_add_interface_static(t, ATK_TYPE_COMPONENT, &component);
    return t;
  }();
  return t;
}

// One kind more per interface a control may add.
GType SubType(const char* name, GType iface, GInterfaceInitFunc init) {
  // Without a class or instance initialiser of its own the subtype takes over the base type's
  // methods and fields. The name must be new to GObject, so each call belongs in a static
  // initialiser. With a null init, as for windows, the interface brings only its signals and ATK's
  // defaults.
  GType t = g_type_register_static_simple(ObjectType(), name, sizeof(TAccObjectClass), nullptr, sizeof(TAccObject),
                                          nullptr, GTypeFlags(0));
  const GInterfaceInfo info{init, nullptr, nullptr};
  g_type_add_interface_static(t, iface, &info);
  return t;
}

// An object's type cannot change after it is made, so this picks by what the control offers at the
// first request. The order decides: a control with a value gets the value interface even if it
// also has an action, and the role counts only when there is neither.
GType TypeFor(TControl* c) {
  static const GType value = SubType("LumoAccessibleValue", ATK_TYPE_VALUE, ValueInit);
  static const GType action = SubType("LumoAccessibleAction", ATK_TYPE_ACTION, ActionInit);
  static const GType image = SubType("LumoAccessibleImage", ATK_TYPE_IMAGE, ImageInit);
  static const GType window = SubType("LumoAccessibleWindow", ATK_TYPE_WINDOW, nullptr);
  TAccValue v;
  if (c->AccessibleValue(v)) return value;
  if (!c->AccessibleAction().empty()) return action;
  switch (c->AccessibleRole()) {
    case TAccRole::Image: return image;
    case TAccRole::Frame:
    case TAccRole::Window:
    case TAccRole::Alert: return window;
    default: return ObjectType();
  }
}

// Chosen once per item object. An item that gains an action later needs an ItemsChanged, which
// drops the old object, before a new one can carry the interface.
GType ItemType(bool action) {
  static const GType withAction = SubType("LumoAccessibleItemAction", ATK_TYPE_ACTION, ActionInit);
  return action ? withAction : ObjectType();
}

// ---- the application: the root of the tree ---------------------------------------------------

const gchar* AppGetName(AtkObject*) {
  // Static because ATK does not free the text; the pointer is good until the next call. Without a
  // title the program's name is used, and without that an empty text.
  static std::string name;
  name = Application && !Application->Title.empty() ? Application->Title : (g_get_prgname() ? g_get_prgname() : "");
  return name.c_str();
}

gint AppGetNChildren(AtkObject*) { return static_cast<gint>(ShownForms().size()); }

// Numbers the forms as ShownForms does and, like RefChild, adds a reference for the caller.
AtkObject* AppRefChild(AtkObject*, gint i) {
  auto forms = ShownForms();
  if (i < 0 || i >= static_cast<gint>(forms.size())) return nullptr;
  AtkObject* o = ObjectFor(forms[static_cast<size_t>(i)]);
  return o ? static_cast<AtkObject*>(g_object_ref(o)) : nullptr;
}

AtkObject* AppGetParent(AtkObject*) { return nullptr; }
gint AppGetIndexInParent(AtkObject*) { return -1; }

void AppClassInit(gpointer klass, gpointer) {
  auto* ac = ATK_OBJECT_CLASS(klass);
  ac->get_name = AppGetName;
  ac->get_n_children = AppGetNChildren;
  ac->ref_child = AppRefChild;
  ac->get_parent = AppGetParent;
  ac->get_index_in_parent = AppGetIndexInParent;
}

// AppClassInit sets no role method, so ATK's default answers with this field.
void AppInstanceInit(GTypeInstance* o, gpointer) { ATK_OBJECT(o)->role = ATK_ROLE_APPLICATION; }

GType AppType() {
  // The instance is sized as a bare AtkObject: the root has no control, item or kept texts.
  static GType t = g_type_register_static_simple(ATK_TYPE_OBJECT, "LumoAccessibleApplication", sizeof(AtkObjectClass),
                                                 AppClassInit, sizeof(AtkObject), AppInstanceInit, GTypeFlags(0));
  return t;
}

// ---- ATK's global hooks: the bridge learns of events through signal emission hooks ----------

struct THook {
  // GLib needs both the signal and the hook's number to remove a hook, while ATK hands back only
  // our single id.
  guint signal;
  gulong hook;
};
std::map<guint, THook> gHooks;
// Raised before use, so the first id is 1 and 0 is left to mean that no listener was added.
guint gNextHook = 0;

guint AddGlobalEventListener(GSignalEmissionHook listener, const gchar* event_type) {
  // "toolkit:Type:signal[:detail]", or "window:signal" for the window events.
  gchar** parts = g_strsplit(event_type, ":", 4);
  guint id = 0;
  const gchar* typeName = nullptr;
  const gchar* signal = nullptr;
  const gchar* detail = nullptr;
  // "window:activate" means signal activate of AtkWindow. "Lumo:AtkObject:children-changed:add"
  // means signal children-changed of AtkObject with the detail add; the first part is not looked
  // at there. With too few parts typeName stays null and the result is 0.
  if (parts[0] && parts[1]) {
    if (std::strcmp(parts[0], "window") == 0) {
      typeName = "AtkWindow";
      signal = parts[1];
    } else if (parts[2]) {
      typeName = parts[1];
      signal = parts[2];
      detail = parts[3];
    }
  }
  // Finds only types registered by now; an unknown name gives G_TYPE_INVALID and the listener is
  // not added.
  GType type = typeName ? g_type_from_name(typeName) : G_TYPE_INVALID;
  if (type != G_TYPE_INVALID) {
    // A signal is known once its type's class or interface has been made.
    gpointer ref = G_TYPE_IS_INTERFACE(type) ? g_type_default_interface_ref(type) : g_type_class_ref(type);
    if (guint sig = g_signal_lookup(signal, type)) {
      // Zero stands for no detail and lets the hook hear the signal with any detail.
      GQuark q = detail ? g_quark_from_string(detail) : 0;
      // The hook owns its copy of event_type, and GLib frees it when the hook is removed.
      gulong hook = g_signal_add_emission_hook(sig, q, listener, g_strdup(event_type), g_free);
      id = ++gNextHook;
      gHooks[id] = {sig, hook};
    }
    if (G_TYPE_IS_INTERFACE(type)) g_type_default_interface_unref(ref);
    else g_type_class_unref(ref);
  }
  g_strfreev(parts);
  return id;
}

void RemoveGlobalEventListener(guint id) {
  auto it = gHooks.find(id);
  // Ids never given out, 0 among them, or already removed are ignored.
  if (it == gHooks.end()) return;
  g_signal_remove_emission_hook(it->second.signal, it->second.hook);
  gHooks.erase(it);
}

AtkObject* UtilGetRoot() { return RootObject(); }
const gchar* UtilToolkitName() { return "Lumo"; }
const gchar* UtilToolkitVersion() { return "1.0"; }

// ---- the bridge: controls' notifications to ATK's signals -----------------------------------

class TAtkBridge final : public IAccessibleBridge {
 public:
  TAtkBridge() : FRoot(ATK_OBJECT(g_object_new(AppType(), nullptr))) {}
  ~TAtkBridge() override {
    // Clients may hold references beyond this point, so each object is cut off from its control
    // before ours is dropped and then answers as defunct. No signals are sent here.
    for (auto& [c, o] : FObjects) {
      Acc(o)->control = nullptr;
      g_object_unref(o);
    }
    for (auto& [key, o] : FItems) {
      Acc(o)->control = nullptr;
      g_object_unref(o);
    }
    g_object_unref(FRoot);
  }

  AtkObject* Root() const { return FRoot; }

  // Returns the same object for a control until Destroyed removes it. The pointer is borrowed; the
  // map holds the reference made by g_object_new.
  AtkObject* For(TControl* c) {
    if (!c) return nullptr;
    auto it = FObjects.find(c);
    if (it != FObjects.end()) return it->second;
    auto* o = ATK_OBJECT(g_object_new(TypeFor(c), nullptr));
    Acc(o)->control = c;
    // The starting states are recorded without a signal, so only later changes are announced.
    Acc(o)->states = c->AccessibleStates();
    FObjects.emplace(c, o);
    return o;
  }

  // Items are known by control and index, so an object stands for whatever the provider shows at
  // that index until ItemsChanged drops it. An index out of range gives null.
  AtkObject* ItemFor(TControl* c, int item) {
    if (!c || item < 0) return nullptr;
    auto key = std::make_pair(c, item);
    auto it = FItems.find(key);
    if (it != FItems.end()) return it->second;
    IAccessibleItems* items = c->AccessibleItems();
    if (!items || item >= items->AccessibleItemCount()) return nullptr;
    const TAccItem data = items->AccessibleItem(item);
    auto* o = ATK_OBJECT(g_object_new(ItemType(data.HasAction), nullptr));
    Acc(o)->control = c;
    Acc(o)->item = item;
    Acc(o)->states = data.States;
    FItems.emplace(key, o);
    return o;
  }

  // Never makes an object. Most notifications use it so that controls no client has asked about
  // cost only a lookup.
  AtkObject* Existing(TControl* c) const {
    auto it = FObjects.find(c);
    return it == FObjects.end() ? nullptr : it->second;
  }

  // For the child events c is the parent, which must be a windowed control, or null for a form
  // under the root, and other is the child. In the other events c is the control itself and must
  // not be null.
  void Notify(TControl* c, TAccEvent e, TControl* other) override {
    switch (e) {
      case TAccEvent::ChildAdded:
      case TAccEvent::ChildRemoved: {
        // Nobody has seen the parent: nobody needs to hear about its children.
        AtkObject* parent = c ? Existing(c) : FRoot;
        if (!parent || !other) return;
        const bool add = e == TAccEvent::ChildAdded;
        // Only what the tree shows (a hidden control comes and goes unseen).
        const int index = c ? AccessibleIndex(static_cast<TWinControl*>(c), other) : IndexInParent(other);
        // A removal has to be reported while the child is still in the tree, or it has no index
        // and no signal goes out.
        if (index < 0) return;
        // An added child gets an object to hand over with the signal. A removed one that was never
        // asked for has none, and nothing is sent.
        AtkObject* child = add ? For(other) : Existing(other);
        if (!child) return;
        g_signal_emit_by_name(parent, add ? "children-changed::add" : "children-changed::remove",
                              static_cast<guint>(index), child);
        return;
      }
      case TAccEvent::NameChanged:
        if (AtkObject* o = Existing(c)) g_object_notify(G_OBJECT(o), "accessible-name");
        return;
      case TAccEvent::DescriptionChanged:
        if (AtkObject* o = Existing(c)) g_object_notify(G_OBJECT(o), "accessible-description");
        return;
      case TAccEvent::StateChanged:
        if (AtkObject* o = Existing(c)) AnnounceStates(o);
        return;
      case TAccEvent::ValueChanged:
        // An object made before the control offered a value lacks the interface and stays silent.
        if (AtkObject* o = Existing(c); o && ATK_IS_VALUE(o)) {
          TAccValue v;
          if (!c->AccessibleValue(v)) return;
          // Once a change as the user hears it: a value set twice in one step, or to what it was,
          // is no news.
          if (v.Current == Acc(o)->value) return;
          // Stored before the signal, so a change arriving while listeners run is compared with
          // the new value.
          Acc(o)->value = v.Current;
          g_object_notify(G_OBJECT(o), "accessible-value");
        }
        return;
      case TAccEvent::FocusGained: {
        // The focus matters even on a control no client has seen, so the object is made here if
        // need be. A fresh one has just recorded its states and AnnounceStates finds no
        // difference; the focus notice is then what tells the client.
        AtkObject* o = For(c);
        AnnounceStates(o);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        atk_focus_tracker_notify(o);
        G_GNUC_END_IGNORE_DEPRECATIONS
        return;
      }
      case TAccEvent::ItemsChanged:
        // The old items' objects go defunct; the new ones are made as they are asked for.
        DropItems(c);
        return;
      // The control must still be whole and linked to its parent, since its parent and index are
      // read below. Its items go first, while they can still be found by the control's address.
      case TAccEvent::Destroyed: {
        DropItems(c);
        auto it = FObjects.find(c);
        if (it == FObjects.end()) return;
        AtkObject* o = it->second;
        // Leaves its parent first, while the tree still holds it (if the tree showed it).
        AtkObject* parent = c->Parent() ? Existing(c->Parent()) : FRoot;
        const int index = IndexInParent(c);
        if (parent && index >= 0)
          g_signal_emit_by_name(parent, "children-changed::remove", static_cast<guint>(index), o);
        // From here the object answers as defunct, before the signal can make a listener ask. The
        // map entry goes too, as a later control may get the same address.
        Acc(o)->control = nullptr;
        FObjects.erase(it);
        atk_object_notify_state_change(o, ATK_STATE_DEFUNCT, TRUE);
        // Last, because the signals above still need the object and this may be its final
        // reference.
        g_object_unref(o);
        return;
      }
    }
  }

  void NotifyItem(TControl* c, TAccEvent e, int item) override {
    if (!Existing(c)) return;  // nobody has seen the control
    switch (e) {
      // Makes the item's object when needed, as for a control; the other item events concern only
      // objects that already exist.
      case TAccEvent::FocusGained: {
        AtkObject* o = ItemFor(c, item);
        if (!o) return;
        AnnounceStates(o);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        atk_focus_tracker_notify(o);
        G_GNUC_END_IGNORE_DEPRECATIONS
        return;
      }
      case TAccEvent::StateChanged:
        if (auto it = FItems.find({c, item}); it != FItems.end()) AnnounceStates(it->second);
        return;
      case TAccEvent::NameChanged:
        if (auto it = FItems.find({c, item}); it != FItems.end()) g_object_notify(G_OBJECT(it->second), "accessible-name");
        return;
      default:
        return;
    }
  }

 private:
  // The control's item objects go defunct (its items are others now, or it goes).
  void DropItems(TControl* c) {
    // The map is ordered by control and then by index, so one control's items lie together from
    // {c, 0} on, and the loop ends at the first entry of another control.
    for (auto it = FItems.lower_bound({c, 0}); it != FItems.end() && it->first.first == c;) {
      AtkObject* o = it->second;
      Acc(o)->control = nullptr;
      atk_object_notify_state_change(o, ATK_STATE_DEFUNCT, TRUE);
      g_object_unref(o);
      it = FItems.erase(it);
    }
  }

  // Sends one signal for each ATK state that differs from what was last announced. Going from
  // enabled and focused to enabled reports only FOCUSED as off, while losing asEnabled reports
  // both ENABLED and SENSITIVE.
  void AnnounceStates(AtkObject* o) {
    TAccObject* a = Acc(o);
    if (!a->control) return;
    const TAccStates now = StatesOf(a);
    const TAccStates was = a->states;
    // Recorded before any signal goes out, so a listener that sets off another change does not
    // cause the same difference to be announced twice.
    a->states = now;
    if (now == was) return;
    for (auto [mine, theirs] : kStateMap)
      if ((now ^ was) & mine) atk_object_notify_state_change(o, theirs, (now & mine) != 0);
    // A window made active or left: the desktop's window events.
    if (((now ^ was) & asActive) && ATK_IS_WINDOW(o)) g_signal_emit_by_name(o, (now & asActive) ? "activate" : "deactivate");
  }

  // The bridge holds one reference to the root and to every object in the two maps, given back in
  // the destructor or when the entry is dropped.
  AtkObject* FRoot;
  std::unordered_map<TControl*, AtkObject*> FObjects;
  // An ordered map, because DropItems relies on one control's entries standing side by side.
  std::map<std::pair<TControl*, int>, AtkObject*> FItems;
};

AtkObject* ObjectFor(TControl* c) { return gBridge ? gBridge->For(c) : nullptr; }
AtkObject* ItemObjectFor(TControl* c, int item) { return gBridge ? gBridge->ItemFor(c, item) : nullptr; }
AtkObject* RootObject() { return gBridge ? gBridge->Root() : nullptr; }

// ---- when to join ----------------------------------------------------------------------------

// The bridge's library is opened when assistive technology is first in use: linked, it cost every
// start its loading.
sys::TSharedLibrary& BridgeLibrary() {
  static sys::TSharedLibrary lib("libatk-bridge-2.0.so.0");
  return lib;
}

// What the application keeps alive: the watch of the desktop's status, then the bridge.
struct TAccessibilityService {
  std::shared_ptr<sys::TDesktopSettings> settings;
  ~TAccessibilityService() {
    // The order matters: first no new join can be asked for, then the controls stop notifying,
    // then the library lets go of the objects, and only then are they released.
    if (settings) settings->WatchAccessibility(nullptr);
    if (gBridge) {
      SetAccessibleBridge(nullptr);
      if (auto* cleanup = BridgeLibrary().Function<decltype(atk_bridge_adaptor_cleanup)>("atk_bridge_adaptor_cleanup"))
        cleanup();
      delete gBridge;
      gBridge = nullptr;
    }
  }
};

// Joins the bus (once).
void EnableAccessibility() {
  // May be called each time the desktop reports assistive technology; once joined, further calls
  // do nothing.
  if (gBridge || !Application) return;
  // The header only lends the function's type here. A null pointer means the library or the
  // function in it could not be found, and the program goes on without accessibility.
  auto* init = BridgeLibrary().Function<decltype(atk_bridge_adaptor_init)>("atk_bridge_adaptor_init");
  if (!init) {
    std::fprintf(stderr, "volume-mixer: no accessibility: %s\n", BridgeLibrary().Error().c_str());
    return;
  }
  // The bridge speaks D-Bus through GLib's main context: from now on the loop runs it.
  Application->AddLoopSource(std::make_shared<TGLibPump>(Application->Host()));
  // The class reference is never given back, so the overrides set below stay in place.
  auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  util->get_root = UtilGetRoot;
  util->get_toolkit_name = UtilToolkitName;
  util->get_toolkit_version = UtilToolkitVersion;
  util->add_global_event_listener = AddGlobalEventListener;
  util->remove_global_event_listener = RemoveGlobalEventListener;
  // Must exist before init runs, because the library asks for the root object while starting and
  // UtilGetRoot finds it through gBridge.
  gBridge = new TAtkBridge;
  if (init(nullptr, nullptr) != 0) {
    std::fprintf(stderr, "volume-mixer: the accessibility bus could not be joined\n");
    // Undone on failure, so the lookups return null again and no control ever sends a
    // notification.
    delete gBridge;
    gBridge = nullptr;
    return;
  }
  // Only now do the controls' changes reach the bridge; before the bus is joined nobody could hear
  // them.
  SetAccessibleBridge(gBridge);
}

}  // namespace

void StartAccessibility(TApplication* App) {
  const char* force = std::getenv("MIXER_ACCESSIBILITY");
  // "0" turns accessibility off and "1" joins at once without watching the desktop; any other
  // value counts as unset.
  if (force && std::strcmp(force, "0") == 0) return;
  // Comes before the test for "1" below, so NO_AT_BRIDGE=1 wins even over a forced start.
  if (const char* no = std::getenv("NO_AT_BRIDGE"); no && std::strcmp(no, "1") == 0) return;
  auto service = std::make_shared<TAccessibilityService>();
  // Handed over before anything is joined, so the application holds the object whose destructor
  // takes the bridge down.
  App->SetAccessibility(service);
  if (force && std::strcmp(force, "1") == 0) {
    // Relies on the global Application being set already; otherwise the call returns without
    // joining.
    EnableAccessibility();
  } else if ((service->settings = sys::InstalledDesktopSettings())) {
    // Told on the settings' thread; the bridge starts on the window's.
    service->settings->WatchAccessibility([] { Queue([] { EnableAccessibility(); }); });
  }
}

}  // namespace ui
