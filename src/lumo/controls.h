// The base classes of the themed controls: an off-screen buffer each control draws itself into,
// emulated transparency over the buffers of the controls created before it, opacity, the
// interaction state driven by the mouse, a keyboard focus line and keys kept from navigation.
#pragma once

#include <cstdint>
#include <memory>

#include "lumo/classes.h"
#include "lumo/linker.h"
#include "platform/ui/controls.h"

namespace lumo {

using ui::TColor;
using ui::TMouseButton;
using ui::TShiftState;

// The themed popup menu a control opens on right-click (lumo/popupmenu.h).
class FXPopupMenu;

using FXControlOnPaint = ui::TNotifyEvent;

// Value's place in Min..Max as a fraction 0..1; a value below Min counts as Min with the range
// widened by the difference, an empty range gives 0 (the sliders' and scroll bars' rule).
double RangeFraction(std::int64_t Value, std::int64_t Min, std::int64_t Max);

class FXCustomControl : public ui::TCustomControl {
  UI_DECLARE_CLASS(FXCustomControl)
 public:
  using ui::TCustomControl::TCustomControl;
};

class FXWindowsControl : public FXCustomControl {
  UI_DECLARE_CLASS(FXWindowsControl)
 public:
  explicit FXWindowsControl(ui::TComponent* AOwner);
  ~FXWindowsControl() override;

  gfx::TCanvas* Buffer() const { return FBuffer->Canvas(); }
  FXPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(FXPopupMenu* v) { FPopupMenu = v; }
  // The font the control draws its text with: its published Font.
  gfx::TFont* TextFont() const { return Font(); }
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  std::uint8_t Opacity() const { return FOpacity; }
  void SetOpacity(std::uint8_t Value);
  FXPadding* PaddingFill() const { return FPadding.get(); }
  FXFocusFlags FocusFlags() const { return FFocusFlags; }
  void SetFocusFlags(FXFocusFlags v) { FFocusFlags = v; }
  FXControlState InteractionState() const { return FInteraction; }
  FXControlState PreviousInteraction() const { return FPreviousInteraction; }
  const ui::TRect& FocusRect() const { return FFocusRect; }
  bool HasEnteredTab() const { return FHasEnteredTab; }
  // Draws the keyboard's focus line while the control has the focus from the keyboard (a label
  // made something to press).
  void SetFocusLine(bool v) { FAutoFocusLine = v; }

  ui::TRect ClientRect() const override;
  // Marks the buffer for redrawing (when the control has a parent) and asks for a paint; the
  // buffer is redrawn once, when it is next painted or looked at, however many changes came first.
  void Invalidate() override;
  // Redraws the buffer now if a change is waiting for it.
  void UpdateBuffer();
  void ChangeScale(int M, int D, bool isDpiChange) override;

  FXControlOnPaint OnPaint, OnPaintBuffer;

  // The parent's background when it is themed, else Default.
  TColor GetParentBackgroundColor(TColor Default) const;
  void InvalidateControlsAbove();
  void SetInteraction(FXControlState AState) { SetInteractionEx(AState, false, true); }
  void SetInteractionEx(FXControlState AState, bool Force, bool SavePrevious);
  bool IsCreating() const { return !FCreated; }
  bool IsDestroyed() const { return HasState(ui::csDestroying) || !Parent(); }
  bool IsDesigning() const { return HasState(ui::csDesigning); }
  bool IsDestroying() const { return HasState(ui::csDestroying); }
  bool IsReading() const { return HasState(ui::csReading); }
  // The buffer's pixels, for tests and for controls that look at each other.
  const gfx::TBitmap& BufferBitmap() const {
    const_cast<FXWindowsControl*>(this)->UpdateBuffer();
    return *FBuffer;
  }
  const gfx::TBitmap& BackgroundBitmap() const {
    const_cast<FXWindowsControl*>(this)->UpdateBuffer();
    return *FBackground;
  }

 protected:
  virtual void PaintBuffer();
  virtual void UpdateColors() {}
  virtual void UpdateRects();
  virtual void Redraw() { Invalidate(); }
  virtual void OpenPopupMenu(int X, int Y);
  virtual void ScaleChanged(float Scaling);
  virtual void HandleKeyDown(bool& CanHandle, std::uint16_t Key, TShiftState Shift);
  virtual void InteractionStateChanged(FXControlState AState);

  void DrawBackground();
  void ComposeBackground();
  void ResizeBuffers();
  void ClearBuffer();
  // Shows the buffer again without redrawing it.
  void RepaintFromBuffer() { ui::TCustomControl::Invalidate(); }

  void CreateWnd() override;
  void FontChanged() override;
  void Paint() override;
  void WndProc(ui::TMessage& Message) override;
  void DoEnter() override;
  void DoExit() override;
  void MouseEnter() override;
  void MouseLeave() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  bool WantsNavigationKey(std::uint16_t Key, TShiftState Shift) const override;

  FXPopupMenu* FPopupMenu = nullptr;
  std::unique_ptr<gfx::TBitmap> FBuffer;
  bool FBufferedComponent = true;
  ui::TRect FFocusRect;
  bool FAutoFocusLine = false;
  bool FHasEnteredTab = false;
  FXControlState FInteraction = FXControlState::None;
  FXControlState FPreviousInteraction = FXControlState::None;
  bool FCreated = false;
  bool FTransparent = true;
  std::uint8_t FOpacity = 255;
  std::unique_ptr<gfx::TBitmap> FBackground;
  std::unique_ptr<FXPadding> FPadding;
  FXFocusFlags FFocusFlags = 0;
  bool FBufferStale = true, FDrawingBuffer = false;  // never drawn yet
};

// What the two window-less bases share: the popup menu and the interaction state driven by the
// mouse (a right-click opens the menu at the pointer).
class FXGraphicControlBase : public ui::TGraphicControl {
  UI_DECLARE_CLASS(FXGraphicControlBase)
 public:
  using ui::TGraphicControl::TGraphicControl;
  FXPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(FXPopupMenu* v) { FPopupMenu = v; }
  FXControlState InteractionState() const { return FInteraction; }
  void SetInteraction(FXControlState AState);

 protected:
  virtual void InteractionStateChanged(FXControlState) {}
  void MouseEnter() override;
  void MouseLeave() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

  FXPopupMenu* FPopupMenu = nullptr;
  FXControlState FInteraction = FXControlState::None;
  FXControlState FPreviousInteraction = FXControlState::None;
};

class FXGraphicControl : public FXGraphicControlBase {
  UI_DECLARE_CLASS(FXGraphicControl)
 public:
  explicit FXGraphicControl(ui::TComponent* AOwner);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  TColor GetParentBackgroundColor(TColor Default) const;

 protected:
  virtual void UpdateColors() {}
  void InteractionStateChanged(FXControlState) override { Invalidate(); }
  void Loaded() override;

  bool FTransparent = true;
};

class FXBufferGraphicControl : public FXGraphicControlBase {
  UI_DECLARE_CLASS(FXBufferGraphicControl)
 public:
  explicit FXBufferGraphicControl(ui::TComponent* AOwner);
  ~FXBufferGraphicControl() override;
  gfx::TCanvas* Buffer() const { return FBuffer->Canvas(); }
  gfx::TCanvas* GetCanvas() const { return Canvas(); }
  const gfx::TBitmap& BufferBitmap() const { return *FBuffer; }
  void InvalidateControlsAbove();
  void Invalidate() override;

  FXControlOnPaint OnPaint, OnPaintBuffer;

 protected:
  virtual void PaintBuffer();
  virtual void UpdateColors() {}
  void ResizeBuffer();
  void Loaded() override;
  void Paint() override;
  void Resize() override;

  std::unique_ptr<gfx::TBitmap> FBuffer;
};

}  // namespace lumo
