/*
 * Stores control and theme colours in two shapes: sets with a light and a dark variant, and
 * single-variant sets that copy one side out of them with LoadFrom or LoadColors. Most colour
 * setters of the two-variant sets end in Notify, which asks a themed owner to update; those of the
 * single-variant sets store silently. State colours sit in flat arrays ordered None, Hover, Press,
 * so the same index arithmetic links the default tables, the getters and the published properties.
 */
#include "lumo/colors.h"

#include <utility>

#include "platform/gfx/graphics.h"

namespace lumo {

namespace {
constexpr TColor kLightForeground = 0x1B1B1A, kDarkForeground = 0xFFFFFF;
constexpr TColor kLightBackground = 0xF3F3F3, kDarkBackground = 0x202020;
constexpr TColor kLightInterior = 0xFBFBFB, kDarkInterior = 0x2B2B2B;
constexpr TColor kGrayLight[3] = {0x8B8B8B, 0x9F9F9F, 0x757575};
constexpr TColor kGrayDark[3] = {0xA29F9D, 0xB7B5B3, 0x8D8987};
// Light background, light foreground, dark background, dark foreground; None, Hover, Press.
constexpr TColor kStateDefaults[12] = {0x8B8B8B, 0x9F9F9F, 0x757575, 0x1B1B1B, 0x1B1B1B, 0x878787,
                                       0xA29F9D, 0xB7B5B3, 0x8D8987, 0xFFFFFF, 0xFFFFFF, 0xCECECE};

// Turns a state into an array index and anything past the first three values into -1, which the
// getters answer with colour 0. Since 0 can also be a stored colour, a caller cannot tell the two
// cases apart.
int StateIndex(FXControlState s) {
  int i = static_cast<int>(s);
  return i >= 0 && i <= 2 ? i : -1;
}

// Enabled is declared by the base; the classes that have it publish it.
template <class C>
void EnabledProp(ui::TPropBuilder<C>& b) {
  b.Prop("Enabled", &FXPersistentColor::Enabled, &FXPersistentColor::SetEnabled);
}

// C is deduced from the builder and from both method pointers, so the accessors must be declared
// in the registered class itself; a pointer to an inherited member has the base class's type and
// would fail to compile.
template <class C>
void ColorProp(ui::TPropBuilder<C>& b, const char* name, TColor (C::*get)() const, void (C::*set)(TColor)) {
  b.Prop(name, get, set).Constants = gfx::ColorConstants();
}
}  // namespace

// ---- FXPersistentColor ----

UI_IMPLEMENT_CLASS(FXPersistentColor, ui::TPersistent, (void)b)

void FXPersistentColor::Assign(const ui::TPersistent* Source) {
  if (dynamic_cast<const FXPersistentColor*>(Source)) {
    // The owner hears of the copy once, not once per colour (a blur material would capture and
    // blur the screen at each).
    ui::TPersistent* owner = std::exchange(Owner, nullptr);
    // Without the catch, an exception from a setter would leave Owner null, and the object would
    // no longer report its changes.
    try {
      ui::AssignProperties(this, Source);
    } catch (...) {
      Owner = owner;
      throw;
    }
    Owner = owner;
    // Has to follow the restore, since Notify returns at once without an owner. Copying an
    // FXColorStateSets thus causes one theme update instead of one for each of its 12 state
    // colours.
    Notify();
    return;
  }
  throw ui::EComponentError("Cannot assign a " + (Source ? Source->ClassName() : std::string("nil")) + " to a " +
                            ClassName());
}

// An unchanged value is dropped here, whereas the colour setters that notify do so even when
// nothing changed.
void FXPersistentColor::SetEnabled(bool Value) {
  if (Value == FEnable) return;
  FEnable = Value;
  Notify();
}

// Three cases end quietly: no owner, a component owner still being read from a stream, and an
// owner that is not an FXControl. The component side matters only for the reading test, so a
// themed owner that is no component is updated every time.
void FXPersistentColor::Notify() {
  if (!Owner) return;
  if (auto* c = dynamic_cast<ui::TComponent*>(Owner); c && c->HasState(ui::csReading)) return;
  if (auto* themed = dynamic_cast<FXControl*>(Owner)) themed->UpdateTheme(true);
}

// ---- FXColorSets ----

UI_IMPLEMENT_CLASS(FXColorSets, FXPersistentColor, {
  EnabledProp(b);
  ColorProp(b, "Accent", &FXColorSets::Accent, &FXColorSets::SetAccent);
  ColorProp(b, "LightBackGround", &FXColorSets::LightBackGround, &FXColorSets::SetLightBackGround);
  ColorProp(b, "LightForeGround", &FXColorSets::LightForeGround, &FXColorSets::SetLightForeGround);
  ColorProp(b, "DarkBackGround", &FXColorSets::DarkBackGround, &FXColorSets::SetDarkBackGround);
  ColorProp(b, "DarkForeGround", &FXColorSets::DarkForeGround, &FXColorSets::SetDarkForeGround);
})

FXColorSets::FXColorSets(bool FocusControl) { Defaults(FocusControl); }

FXColorSets::FXColorSets(ui::TPersistent* AOwner, bool FocusControl) {
  // CreateOwner is virtual, but during construction the call cannot reach an override in a derived
  // class. Defaults then writes the fields directly, so the new owner gets no theme update from an
  // object still being built.
  CreateOwner(AOwner);
  Defaults(FocusControl);
}

void FXColorSets::Defaults(bool FocusControl) {
  FAccent = kDefaultAccent;
  FLightForeground = kLightForeground;
  FDarkForeground = kDarkForeground;
  // A focus control takes the interior shade as its background: 0xFBFBFB instead of 0xF3F3F3 in
  // light, 0x2B2B2B instead of 0x202020 in dark.
  FLightBackGround = FocusControl ? kLightInterior : kLightBackground;
  FDarkBackGround = FocusControl ? kDarkInterior : kDarkBackground;
}

void FXColorSets::SetColor(int Index, TColor Value) {
  // The case numbers must stay in step with the inline setters in the class, which pass 0 to 4 by
  // hand.
  switch (Index) {
    case 0: FAccent = Value; break;
    case 1: FLightBackGround = Value; break;
    case 2: FLightForeground = Value; break;
    case 3: FDarkBackGround = Value; break;
    case 4: FDarkForeground = Value; break;
    default: break;
  }
  Notify();
}

// ---- FXCompleteColorSets ----

UI_IMPLEMENT_CLASS(FXCompleteColorSets, FXColorSets, {
  ColorProp(b, "LightBackGroundInterior", &FXCompleteColorSets::LightBackGroundInterior,
            &FXCompleteColorSets::SetLightBackGroundInterior);
  ColorProp(b, "DarkBackGroundInterior", &FXCompleteColorSets::DarkBackGroundInterior,
            &FXCompleteColorSets::SetDarkBackGroundInterior);
})

FXCompleteColorSets::FXCompleteColorSets() : FXColorSets(false) {
  SetAccent(kDefaultAccent);
  SetLightForeGround(kLightForeground);
  SetLightBackGround(kLightBackground);
  SetLightBackGroundInterior(kLightInterior);
  SetDarkForeGround(kDarkForeground);
  SetDarkBackGround(kDarkBackground);
  SetDarkBackGroundInterior(kDarkInterior);
}

// The delegated constructor runs first, with Owner still null, so its seven setter calls reach
// Notify without effect; the owner is attached only once the colours are in place.
FXCompleteColorSets::FXCompleteColorSets(ui::TPersistent* AOwner) : FXCompleteColorSets() { CreateOwner(AOwner); }

void FXCompleteColorSets::SetLightBackGroundInterior(TColor v) {
  FLightBackGroundInterior = v;
  Notify();
}

void FXCompleteColorSets::SetDarkBackGroundInterior(TColor v) {
  FDarkBackGroundInterior = v;
  Notify();
}

// ---- FXColorSet ----

UI_IMPLEMENT_CLASS(FXColorSet, FXPersistentColor, {
  ColorProp(b, "Accent", &FXColorSet::Accent, &FXColorSet::SetAccent);
  ColorProp(b, "BackGround", &FXColorSet::BackGround, &FXColorSet::SetBackGround);
  ColorProp(b, "ForeGround", &FXColorSet::ForeGround, &FXColorSet::SetForeGround);
})

FXColorSet::FXColorSet() : FAccent(kDefaultAccent) {}
FXColorSet::FXColorSet(ui::TPersistent* AOwner) : FXColorSet() { CreateOwner(AOwner); }
FXColorSet::FXColorSet(const FXColorSets* Colors, bool DarkColor) { LoadFrom(Colors, DarkColor); }
FXColorSet::FXColorSet(ui::TPersistent* AOwner, const FXColorSets* Colors, bool DarkColor)
    : FXColorSet(Colors, DarkColor) {
  CreateOwner(AOwner);
}

// Copies values, so later edits to Colors need another call. Null keeps the colours already held,
// and neither Enabled nor Owner is taken over.
void FXColorSet::LoadFrom(const FXColorSets* Colors, bool DarkColor) {
  if (!Colors) return;
  FAccent = Colors->Accent();
  FBackGround = DarkColor ? Colors->DarkBackGround() : Colors->LightBackGround();
  FForeground = DarkColor ? Colors->DarkForeGround() : Colors->LightForeGround();
}

// ---- FXCompleteColorSet ----

UI_IMPLEMENT_CLASS(FXCompleteColorSet, FXColorSet, {
  ColorProp(b, "BackGroundInterior", &FXCompleteColorSet::BackGroundInterior, &FXCompleteColorSet::SetBackGroundInterior);
})

FXCompleteColorSet::FXCompleteColorSet(const FXCompleteColorSets* Colors, bool DarkColor) { LoadFrom(Colors, DarkColor); }

// Chosen for an FXCompleteColorSets pointer. A plain FXColorSets pointer picks the inherited
// overload instead, which leaves FBackGroundInterior as it was.
void FXCompleteColorSet::LoadFrom(const FXCompleteColorSets* Colors, bool DarkColor) {
  if (!Colors) return;
  FXColorSet::LoadFrom(Colors, DarkColor);
  FBackGroundInterior = DarkColor ? Colors->DarkBackGroundInterior() : Colors->LightBackGroundInterior();
}

// ---- FXSingleColorStateSets ----

UI_IMPLEMENT_CLASS(FXSingleColorStateSets, FXPersistentColor, {
  EnabledProp(b);
  ColorProp(b, "Accent", &FXSingleColorStateSets::Accent, &FXSingleColorStateSets::SetAccent);
  ColorProp(b, "LightNone", &FXSingleColorStateSets::LightNone, &FXSingleColorStateSets::SetLightNone);
  ColorProp(b, "LightHover", &FXSingleColorStateSets::LightHover, &FXSingleColorStateSets::SetLightHover);
  ColorProp(b, "LightPress", &FXSingleColorStateSets::LightPress, &FXSingleColorStateSets::SetLightPress);
  ColorProp(b, "DarkNone", &FXSingleColorStateSets::DarkNone, &FXSingleColorStateSets::SetDarkNone);
  ColorProp(b, "DarkHover", &FXSingleColorStateSets::DarkHover, &FXSingleColorStateSets::SetDarkHover);
  ColorProp(b, "DarkPress", &FXSingleColorStateSets::DarkPress, &FXSingleColorStateSets::SetDarkPress);
})

FXSingleColorStateSets::FXSingleColorStateSets() : FAccent(kDefaultAccent) {
  for (int i = 0; i < 3; ++i) {
    FLight[i] = kGrayLight[i];
    FDark[i] = kGrayDark[i];
  }
}

FXSingleColorStateSets::FXSingleColorStateSets(ui::TPersistent* AOwner) { CreateOwner(AOwner); }

TColor FXSingleColorStateSets::GetColor(bool DarkTheme, FXControlState State) const {
  int i = StateIndex(State);
  return i < 0 ? 0 : DarkTheme ? FDark[i] : FLight[i];
}

void FXSingleColorStateSets::SetColor(int Index, TColor Value) {
  // Indexes 0 to 2 are light and 3 to 5 dark, so 4 lands in FDark[1], the dark hover colour. Any
  // other index stores nothing but still notifies.
  if (Index >= 0 && Index < 3) FLight[Index] = Value;
  else if (Index >= 3 && Index < 6) FDark[Index - 3] = Value;
  Notify();
}

// Sets the three light colours with a single notification, where three separate setters would
// notify three times.
void FXSingleColorStateSets::SetLightColor(TColor None, TColor Hover, TColor Press) {
  FLight[0] = None;
  FLight[1] = Hover;
  FLight[2] = Press;
  Notify();
}

void FXSingleColorStateSets::SetDarkColor(TColor None, TColor Hover, TColor Press) {
  FDark[0] = None;
  FDark[1] = Hover;
  FDark[2] = Press;
  Notify();
}

// ---- FXSingleColorStateSet ----

UI_IMPLEMENT_CLASS(FXSingleColorStateSet, FXPersistentColor, {
  EnabledProp(b);
  ColorProp(b, "Accent", &FXSingleColorStateSet::Accent, &FXSingleColorStateSet::SetAccent);
  ColorProp(b, "None", &FXSingleColorStateSet::None, &FXSingleColorStateSet::SetNone);
  ColorProp(b, "Hover", &FXSingleColorStateSet::Hover, &FXSingleColorStateSet::SetHover);
  ColorProp(b, "Press", &FXSingleColorStateSet::Press, &FXSingleColorStateSet::SetPress);
})

FXSingleColorStateSet::FXSingleColorStateSet(TColor ANone, TColor AHover, TColor APress) {
  LoadColors(ANone, AHover, APress);
}

FXSingleColorStateSet::FXSingleColorStateSet(const FXSingleColorStateSets* Colors, bool DarkTheme) {
  LoadColors(Colors, DarkTheme);
}

// Takes only the three state colours; FAccent is not touched. The loop index is cast to
// FXControlState, which works because StateIndex maps values 0 to 2 straight back to slots.
void FXSingleColorStateSet::LoadColors(const FXSingleColorStateSets* Colors, bool DarkTheme) {
  if (!Colors) return;
  for (int i = 0; i < 3; ++i) FState[i] = Colors->GetColor(DarkTheme, static_cast<FXControlState>(i));
}

void FXSingleColorStateSet::LoadColors(TColor ANone, TColor AHover, TColor APress) {
  FState[0] = ANone;
  FState[1] = AHover;
  FState[2] = APress;
}

// Unlike LoadColors, this also copies the accent. Null changes nothing, and Enabled and Owner stay
// this object's own.
void FXSingleColorStateSet::CopyFrom(const FXSingleColorStateSet* FromSet) {
  if (!FromSet) return;
  FAccent = FromSet->FAccent;
  for (int i = 0; i < 3; ++i) FState[i] = FromSet->FState[i];
}

TColor FXSingleColorStateSet::GetColor(FXControlState AState) const {
  int i = StateIndex(AState);
  return i < 0 ? 0 : FState[i];
}

void FXSingleColorStateSet::SetStateColor(int Index, TColor Value) {
  if (Index >= 0 && Index < 3) FState[Index] = Value;
}

// ---- FXColorStateSets ----

UI_IMPLEMENT_CLASS(FXColorStateSets, FXPersistentColor, {
  using C = FXColorStateSets;
  EnabledProp(b);
  ColorProp(b, "Accent", &C::Accent, &C::SetAccent);
  ColorProp(b, "LightBackgroundNone", &C::ColorAt<0>, &C::SetColorAt<0>);
  ColorProp(b, "LightBackgroundHover", &C::ColorAt<1>, &C::SetColorAt<1>);
  ColorProp(b, "LightBackgroundPress", &C::ColorAt<2>, &C::SetColorAt<2>);
  ColorProp(b, "LightForeGroundNone", &C::ColorAt<3>, &C::SetColorAt<3>);
  ColorProp(b, "LightForeGroundHover", &C::ColorAt<4>, &C::SetColorAt<4>);
  ColorProp(b, "LightForeGroundPress", &C::ColorAt<5>, &C::SetColorAt<5>);
  ColorProp(b, "DarkBackGroundNone", &C::ColorAt<6>, &C::SetColorAt<6>);
  ColorProp(b, "DarkBackGroundHover", &C::ColorAt<7>, &C::SetColorAt<7>);
  ColorProp(b, "DarkBackGroundPress", &C::ColorAt<8>, &C::SetColorAt<8>);
  ColorProp(b, "DarkForeGroundNone", &C::ColorAt<9>, &C::SetColorAt<9>);
  ColorProp(b, "DarkForeGroundHover", &C::ColorAt<10>, &C::SetColorAt<10>);
  ColorProp(b, "DarkForeGroundPress", &C::ColorAt<11>, &C::SetColorAt<11>);
})

FXColorStateSets::FXColorStateSets() : FAccent(kDefaultAccent) {
  for (int i = 0; i < 12; ++i) FColors[i] = kStateDefaults[i];
}

FXColorStateSets::FXColorStateSets(ui::TPersistent* AOwner) { CreateOwner(AOwner); }

TColor FXColorStateSets::GetColor(bool DarkTheme, bool Foreground, FXControlState State) const {
  int i = StateIndex(State);
  // The offsets add up: state index 1, foreground and dark give 1 + 3 + 6 = 10, the slot published
  // as DarkForeGroundHover.
  return i < 0 ? 0 : FColors[i + (Foreground ? 3 : 0) + (DarkTheme ? 6 : 0)];
}

void FXColorStateSets::SetColor(int Index, TColor Value) {
  // The comparison only spares the write: Notify runs even for an equal colour or an index out of
  // range, so a themed owner can be updated without any change.
  if (Index >= 0 && Index < 12 && FColors[Index] != Value) FColors[Index] = Value;
  Notify();
}

// ---- FXColorStateSet ----

UI_IMPLEMENT_CLASS(FXColorStateSet, FXPersistentColor, {
  using C = FXColorStateSet;
  EnabledProp(b);
  ColorProp(b, "Accent", &C::Accent, &C::SetAccent);
  ColorProp(b, "BackgroundNone", &C::ColorAt<0>, &C::SetColorAt<0>);
  ColorProp(b, "BackgroundHover", &C::ColorAt<1>, &C::SetColorAt<1>);
  ColorProp(b, "BackgroundPress", &C::ColorAt<2>, &C::SetColorAt<2>);
  ColorProp(b, "ForeGroundNone", &C::ColorAt<3>, &C::SetColorAt<3>);
  ColorProp(b, "ForeGroundHover", &C::ColorAt<4>, &C::SetColorAt<4>);
  ColorProp(b, "ForeGroundPress", &C::ColorAt<5>, &C::SetColorAt<5>);
})

FXColorStateSet::FXColorStateSet(const FXColorStateSets* AFrom, bool DarkColor) { LoadFrom(AFrom, DarkColor); }

void FXColorStateSet::LoadFrom(const FXColorStateSets* AFrom, bool DarkColor) {
  if (!AFrom) return;
  FAccent = AFrom->Accent();
  // Copies one half of the 12 colours: slot 4 comes from source index 10 for dark and from index 4
  // for light. The order inside each half is the same, so GetColor here needs just the foreground
  // offset.
  for (int i = 0; i < 6; ++i) FColors[i] = AFrom->Color(i + (DarkColor ? 6 : 0));
}

TColor FXColorStateSet::GetColor(bool Foreground, FXControlState State) const {
  int i = StateIndex(State);
  return i < 0 ? 0 : FColors[i + (Foreground ? 3 : 0)];
}

}  // namespace lumo
