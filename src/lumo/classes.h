// Small persistent objects the controls publish as sub-properties: an owner-aware base, a
// property-copying base, the inner padding of a control and the choice and drawing of its icon.
#pragma once

#include <memory>
#include <string>

#include "lumo/types.h"
#include "platform/core/classes.h"
#include "platform/gfx/pictures.h"

namespace lumo {

using ui::TRect;

class TMPersistent : public ui::TPersistent {
  UI_DECLARE_CLASS(TMPersistent)
 public:
  explicit TMPersistent(ui::TPersistent* AOwner = nullptr) : Owner(AOwner) {}
  ui::TPersistent* Owner;  // not owned
};

// Copies itself published property by published property; any other source is refused.
class TAssignPersistent : public TMPersistent {
  UI_DECLARE_CLASS(TAssignPersistent)
 public:
  using TMPersistent::TMPersistent;
  void Assign(const ui::TPersistent* Source) override;
};

class FXPadding : public TAssignPersistent {
  UI_DECLARE_CLASS(FXPadding)
 public:
  explicit FXPadding(ui::TPersistent* AOwner = nullptr) : TAssignPersistent(AOwner) {}
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Right() const { return FRight; }
  int Bottom() const { return FBottom; }
  // Each stores the value (also an unchanged one) and notifies.
  void SetLeft(int v);
  void SetTop(int v);
  void SetRight(int v);
  void SetBottom(int v);
  int PadWidth() const { return FLeft + FRight; }
  int PadHeight() const { return FTop + FBottom; }
  // ARect shrunk by the padding, not normalised.
  TRect ApplyTo(const TRect& ARect) const;
  // Each side scaled and truncated toward zero; nothing is notified.
  void ScaleChanged(float Scaling);
  ui::TNotifyEvent OnChange;

 private:
  void Changed();
  int FLeft = 0, FTop = 0, FRight = 0, FBottom = 0;
};

class FXIconSelect : public TMPersistent {
  UI_DECLARE_CLASS(FXIconSelect)
 public:
  explicit FXIconSelect(ui::TPersistent* AOwner = nullptr);
  // Copies another icon selection (no notification); anything else is refused.
  void Assign(const ui::TPersistent* Source) override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v) { FEnabled = v; }
  FXIconType IconType() const { return FType; }
  void SetIconType(FXIconType v) { FType = v; }
  gfx::TPicture* SelectPicture() const { return FPicture.get(); }
  void SetSelectPicture(const gfx::TPicture* Value);
  gfx::TBitmap* SelectBitmap() const { return FBitMap.get(); }
  void SetSelectBitmap(const gfx::TBitmap* Value);
  const std::string& SelectSegoe() const { return FSegoeText; }
  void SetSelectSegoe(const std::string& Value);
  int SelectImageIndex() const { return FImageIndex; }
  void SetSelectImageIndex(int Value);

  // Draws the chosen icon into ARectangle: a picture or bitmap centred to fit, a glyph of the
  // theme's icon font as large as fits (in the canvas's font colour); nothing for an image list.
  void DrawIcon(gfx::TCanvas* Canvas, const TRect& ARectangle) const;
  // Drops the picture or bitmap the chosen type does not use.
  void FreeUnusedAssets();

 private:
  void NotifyOwner();
  bool FEnabled = false;
  FXIconType FType = FXIconType::SegoeIcon;
  std::unique_ptr<gfx::TPicture> FPicture;
  std::unique_ptr<gfx::TBitmap> FBitMap;
  std::string FSegoeText;
  int FImageIndex = 0;
};

// The component base of the library's non-visual components.
class FXComponent : public ui::TComponent {
  UI_DECLARE_CLASS(FXComponent)
 public:
  using ui::TComponent::TComponent;
};

}  // namespace lumo
