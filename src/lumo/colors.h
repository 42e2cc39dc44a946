// The colour sets: persistent objects holding a control's or the theme's colours. The "Sets"
// classes hold a light and a dark variant and are published by controls (stored with the form);
// the "Set" classes hold the colours of one theme, resolved for drawing. Published names are the
// stored form format.
#pragma once

#include "lumo/linker.h"
#include "lumo/types.h"
#include "platform/core/classes.h"

namespace lumo {

using ui::TColor;

constexpr TColor kDefaultAccent = 0xD47800;

class FXPersistentColor : public ui::TPersistent {
  UI_DECLARE_CLASS(FXPersistentColor)
 public:
  FXPersistentColor() = default;
  explicit FXPersistentColor(ui::TPersistent* AOwner) { CreateOwner(AOwner); }
  // Copies every published property the two classes share, through this class's setters; any
  // other source raises the framework's assignment error.
  void Assign(const ui::TPersistent* Source) override;
  virtual void CreateOwner(ui::TPersistent* AOwner) { Owner = AOwner; }
  bool Enabled() const { return FEnable; }
  void SetEnabled(bool Value);

  ui::TPersistent* Owner = nullptr;  // not owned; told of changes

 protected:
  // Asks a themed owner that is not being read from a stream to update its theme.
  void Notify();
  bool FEnable = false;
};

class FXColorSets : public FXPersistentColor {
  UI_DECLARE_CLASS(FXColorSets)
 public:
  explicit FXColorSets(bool FocusControl = false);
  FXColorSets(ui::TPersistent* AOwner, bool FocusControl);

  TColor Accent() const { return FAccent; }
  TColor LightBackGround() const { return FLightBackGround; }
  TColor LightForeGround() const { return FLightForeground; }
  TColor DarkBackGround() const { return FDarkBackGround; }
  TColor DarkForeGround() const { return FDarkForeground; }
  void SetAccent(TColor v) { SetColor(0, v); }
  void SetLightBackGround(TColor v) { SetColor(1, v); }
  void SetLightForeGround(TColor v) { SetColor(2, v); }
  void SetDarkBackGround(TColor v) { SetColor(3, v); }
  void SetDarkForeGround(TColor v) { SetColor(4, v); }
  // Stores the colour at Index (0..4; any other stores nothing), then notifies in every case.
  void SetColor(int Index, TColor Value);

 protected:
  void Defaults(bool FocusControl);
  TColor FAccent = 0, FLightBackGround = 0, FLightForeground = 0, FDarkBackGround = 0, FDarkForeground = 0;
};

class FXCompleteColorSets : public FXColorSets {
  UI_DECLARE_CLASS(FXCompleteColorSets)
 public:
  FXCompleteColorSets();
  explicit FXCompleteColorSets(ui::TPersistent* AOwner);
  TColor LightBackGroundInterior() const { return FLightBackGroundInterior; }
  TColor DarkBackGroundInterior() const { return FDarkBackGroundInterior; }
  void SetLightBackGroundInterior(TColor v);
  void SetDarkBackGroundInterior(TColor v);

 protected:
  TColor FLightBackGroundInterior = 0, FDarkBackGroundInterior = 0;
};

class FXColorSet : public FXPersistentColor {
  UI_DECLARE_CLASS(FXColorSet)
 public:
  FXColorSet();
  explicit FXColorSet(ui::TPersistent* AOwner);
  FXColorSet(const FXColorSets* Colors, bool DarkColor);
  FXColorSet(ui::TPersistent* AOwner, const FXColorSets* Colors, bool DarkColor);
  void LoadFrom(const FXColorSets* Colors, bool DarkColor);

  TColor Accent() const { return FAccent; }
  TColor BackGround() const { return FBackGround; }
  TColor ForeGround() const { return FForeground; }
  void SetAccent(TColor v) { FAccent = v; }
  void SetBackGround(TColor v) { FBackGround = v; }
  void SetForeGround(TColor v) { FForeground = v; }

 protected:
  TColor FAccent = 0, FBackGround = 0, FForeground = 0;
};

class FXCompleteColorSet : public FXColorSet {
  UI_DECLARE_CLASS(FXCompleteColorSet)
 public:
  FXCompleteColorSet() = default;
  FXCompleteColorSet(const FXCompleteColorSets* Colors, bool DarkColor);
  using FXColorSet::LoadFrom;
  void LoadFrom(const FXCompleteColorSets* Colors, bool DarkColor);
  TColor BackGroundInterior() const { return FBackGroundInterior; }
  void SetBackGroundInterior(TColor v) { FBackGroundInterior = v; }

 protected:
  TColor FBackGroundInterior = 0;
};

class FXSingleColorStateSets : public FXPersistentColor {
  UI_DECLARE_CLASS(FXSingleColorStateSets)
 public:
  FXSingleColorStateSets();
  explicit FXSingleColorStateSets(ui::TPersistent* AOwner);
  TColor GetColor(bool DarkTheme, FXControlState State) const;

  TColor Accent() const { return FAccent; }
  void SetAccent(TColor v) { FAccent = v; }
  TColor LightNone() const { return FLight[0]; }
  TColor LightHover() const { return FLight[1]; }
  TColor LightPress() const { return FLight[2]; }
  TColor DarkNone() const { return FDark[0]; }
  TColor DarkHover() const { return FDark[1]; }
  TColor DarkPress() const { return FDark[2]; }
  void SetLightNone(TColor v) { SetColor(0, v); }
  void SetLightHover(TColor v) { SetColor(1, v); }
  void SetLightPress(TColor v) { SetColor(2, v); }
  void SetDarkNone(TColor v) { SetColor(3, v); }
  void SetDarkHover(TColor v) { SetColor(4, v); }
  void SetDarkPress(TColor v) { SetColor(5, v); }
  // Index 0..5 (light None, Hover, Press, dark None, Hover, Press): stored when different, then
  // notified in every case.
  void SetColor(int Index, TColor Value);
  void SetLightColor(TColor None, TColor Hover, TColor Press);
  void SetDarkColor(TColor None, TColor Hover, TColor Press);

 protected:
  TColor FAccent = 0, FLight[3] = {}, FDark[3] = {};
};

class FXSingleColorStateSet : public FXPersistentColor {
  UI_DECLARE_CLASS(FXSingleColorStateSet)
 public:
  FXSingleColorStateSet() = default;
  FXSingleColorStateSet(TColor ANone, TColor AHover, TColor APress);
  FXSingleColorStateSet(const FXSingleColorStateSets* Colors, bool DarkTheme);
  void LoadColors(const FXSingleColorStateSets* Colors, bool DarkTheme);
  void LoadColors(TColor ANone, TColor AHover, TColor APress);
  void CopyFrom(const FXSingleColorStateSet* FromSet);
  TColor GetColor(FXControlState AState) const;
  void SetStateColor(int Index, TColor Value);

  TColor Accent() const { return FAccent; }
  TColor None() const { return FState[0]; }
  TColor Hover() const { return FState[1]; }
  TColor Press() const { return FState[2]; }
  void SetAccent(TColor v) { FAccent = v; }
  void SetNone(TColor v) { FState[0] = v; }
  void SetHover(TColor v) { FState[1] = v; }
  void SetPress(TColor v) { FState[2] = v; }

 protected:
  TColor FAccent = 0, FState[3] = {};
};

class FXColorStateSets : public FXPersistentColor {
  UI_DECLARE_CLASS(FXColorStateSets)
 public:
  FXColorStateSets();
  explicit FXColorStateSets(ui::TPersistent* AOwner);
  // The colour at State, + 3 for the foreground, + 6 for the dark theme; 0 outside the states.
  TColor GetColor(bool DarkTheme, bool Foreground, FXControlState State) const;
  // Index 0..11 in the order of the published names; stored when different, notified always.
  void SetColor(int Index, TColor Value);
  TColor Color(int Index) const { return Index >= 0 && Index < 12 ? FColors[Index] : 0; }
  TColor Accent() const { return FAccent; }
  void SetAccent(TColor v) { FAccent = v; }
  template <int I>
  TColor ColorAt() const { return FColors[I]; }
  template <int I>
  void SetColorAt(TColor v) { SetColor(I, v); }

 protected:
  TColor FAccent = 0, FColors[12] = {};
};

class FXColorStateSet : public FXPersistentColor {
  UI_DECLARE_CLASS(FXColorStateSet)
 public:
  FXColorStateSet() = default;
  FXColorStateSet(const FXColorStateSets* AFrom, bool DarkColor);
  void LoadFrom(const FXColorStateSets* AFrom, bool DarkColor);
  TColor GetColor(bool Foreground, FXControlState State) const;
  TColor Color(int Index) const { return Index >= 0 && Index < 6 ? FColors[Index] : 0; }
  template <int I>
  TColor ColorAt() const { return FColors[I]; }
  template <int I>
  void SetColorAt(TColor v) { FColors[I] = v; }
  TColor Accent() const { return FAccent; }
  void SetAccent(TColor v) { FAccent = v; }

 protected:
  TColor FAccent = 0, FColors[6] = {};  // background None, Hover, Press, foreground None, Hover, Press
};

}  // namespace lumo
