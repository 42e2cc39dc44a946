// The themed context menu: a tree of items, each level shown in a borderless window of its own
// above the others, over a blurred-screen glass, with a rounded hover highlight, check and radio
// glyphs, icons, shortcut text and submenu arrows. It opens at a point, animates its opening,
// follows the mouse and the keyboard and closes by fixed rules. Its items are stored in form files
// as one binary property.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lumo/animations.h"
#include "lumo/blurmaterial.h"
#include "lumo/classes.h"
#include "lumo/colors.h"
#include "lumo/linker.h"
#include "platform/ui/forms.h"

namespace lumo {


class FXPopupContainer;
class FXPopupComponent;
class FXPopupItem;
class FXPopupMenu;

inline constexpr TColor kPopupKeyColor = 0xFF0083;  // red 0x83, green 0, blue 0xFF: see-through

// The items of one menu level, in display order; owned by the level that holds them. The list does
// not free its items (they belong to their level as components) unless asked to.
class FXPopupItems : public TMPersistent {
  UI_DECLARE_CLASS(FXPopupItems)
 public:
  explicit FXPopupItems(ui::TPersistent* AOwner = nullptr) : TMPersistent(AOwner) {}
  int Count() const { return static_cast<int>(FItems.size()); }
  FXPopupItem* Item(int Index) const;
  // The first item whose text is exactly AText, or -1.
  int IndexOf(const std::string& AText) const;
  void Add(FXPopupItem* AItem);
  void Delete(int Index, bool AndFree);
  void Clear(bool AndFree);
  // The stored form: a little-endian 32-bit count, then each item's component stream.
  std::string ItemData() const;
  void SetItemData(const std::string& Data);

 private:
  std::vector<FXPopupItem*> FItems;
};

// What every menu level has: a caption ("-" makes a separator), states, an icon and sub-items.
class FXPopupContainer : public FXComponent {
  UI_DECLARE_CLASS(FXPopupContainer)
 public:
  explicit FXPopupContainer(ui::TComponent* AOwner);
  ~FXPopupContainer() override;

  const std::string& Text() const { return FText; }
  void SetText(const std::string& v) { FText = v; }
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& v) { FHint = v; }
  bool AutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(bool v) { FAutoCheck = v; }
  bool Checked() const { return FChecked; }
  // Stores the value; a radio item clears the check of the run of radio items around it.
  void SetChecked(bool v);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v) { FEnabled = v; }
  bool IsDefault() const { return FDefault; }
  void SetIsDefault(bool v) { FDefault = v; }
  bool RadioItem() const { return FRadioItem; }
  void SetRadioItem(bool v) { FRadioItem = v; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  FXIconSelect* Image() const { return FImage.get(); }
  FXPopupItems* Items() const { return FItems.get(); }
  const std::string& Shortcut() const { return FShortCut; }
  void SetShortcut(const std::string& v) { FShortCut = v; }
  bool IsSeparator() const { return FText == "-"; }
  void SetIsSeparator(bool v) {
    // Not `= "-"`: GCC 12 at -O3 takes that assignment for an overlapping copy and warns.
    if (v) FText.assign(1, '-');
  }
  // The index in the owning level's items, -1 when not listed there.
  int MenuIndex() const;
  const ui::TRect& Bounds() const { return FBounds; }

  int GetMenuItemCount() const { return FItems->Count(); }
  FXPopupItem* GetMenuItem(int Index) const { return FItems->Item(Index); }
  void SaveToStream(std::string& AStream) const;
  void LoadFromStream(const std::string& AStream);

  ui::TNotifyEvent OnClick, OnHover, OnCheck;

 protected:
  friend class FXPopupComponent;
  std::string FText, FHint;
  bool FAutoCheck = false, FChecked = false, FEnabled = true, FDefault = false, FRadioItem = false, FVisible = true;
  std::unique_ptr<FXIconSelect> FImage;
  std::unique_ptr<FXPopupItems> FItems;
  std::string FShortCut;
  ui::TRect FBounds;
};

// A level that can open a window of its own.
class FXPopupComponent : public FXPopupContainer, public FXControl, public ui::IAccessibleItems {
  UI_DECLARE_CLASS(FXPopupComponent)
 public:
  explicit FXPopupComponent(ui::TComponent* AOwner);
  ~FXPopupComponent() override;

  // The level's shown entries as menu items on the glass (the menu), for assistive technology.
  int AccessibleItemCount() const override;
  ui::TAccItem AccessibleItem(int Index) const override;
  bool DoAccessibleItemAction(int Index) override;
  // Whether the highlight was put where it is by the keyboard (drawn with an outline).
  bool KeyHighlight() const { return FKeyHighlight; }

  // Hides the window; with FreeMem the window is freed (made again at the next opening).
  void CloseMenu(bool FreeMem);
  // The items were changed while the level is shown: laid out again, and told.
  void ItemsChanged();
  // Closes this level and every level above it, up to the root.
  void CloseWindowsBackwards();
  // Closes the levels opened from this one (and this one with CloseSelf).
  void CloseWindowsForward(bool CloseSelf);

  bool IsContainer() override { return true; }
  void UpdateTheme(bool UpdateChildren) override;
  TColor Background() override { return FDrawColors->BackGround(); }

  FXAnimateSelection AnimationType() const { return FAnimType; }
  void SetAnimationType(FXAnimateSelection v) { FAnimType = v; }
  FXColorSets* CustomColors() const { return FCustomColors.get(); }
  const FXColorSet& DrawColors() const { return *FDrawColors; }
  bool FlatMenu() const { return FFlatMenu; }
  void SetFlatMenu(bool v) { FFlatMenu = v; }
  bool EnableRadius() const { return FEnableRadius; }
  void SetEnableRadius(bool v) { FEnableRadius = v; }
  bool EnableBorder() const { return FEnableBorder; }
  void SetEnableBorder(bool v) { FEnableBorder = v; }

  // The level's window (null until first opened), its glass, and the layout's results.
  ui::TForm* Window() const { return FForm; }
  FXBlurMaterial* Glass() const { return FGlassBlur; }
  bool WindowShown() const;
  int NormalWidth() const { return FNormalWidth; }
  int NormalHeight() const { return FNormalHeight; }
  int HoverIndex() const { return FHoverOver; }
  void SetHoverIndex(int Index);
  FXPopupComponent* ParentPopup() const { return FParentPopup; }
  FXPopupMenu* ParentMenu() const { return FParentMenu; }
  bool Animating() const { return FAnim && FAnim->Running(); }

  // Input as the level's window receives it (tests drive these directly).
  void GlassMouseDown(int X, int Y);
  void GlassMouseMove(int X, int Y);
  void GlassMouseUp(int X, int Y);
  void GlassMouseEnter();
  void WindowKeyDown(std::uint16_t Key);
  void ExecuteItem(int Index);
  void OpenSubmenu(int Index);

 protected:
  friend class FXPopupMenu;
  void OpenWindowAt(ui::TPoint Point);
  void FreeWindow();
  // The item (in index order) that shows a window of its own, or null.
  FXPopupComponent* OpenChild() const;
  virtual void PaintItems();
  virtual void StepKey(int Direction);
  // Whether a key press on the item runs it (the system menu refuses disabled items).
  virtual bool KeyExecutes(int) const { return true; }
  // A letter or digit typed in the open menu (the system menu's access keys); true when it moved
  // the highlight and the menu stays (false also when it ran an item, which may close the menu).
  virtual bool AccessKey(std::uint16_t) { return false; }
  // The colour of the hover highlight (drawn faint): the text's.
  virtual TColor HighlightColor() const { return FDrawColors->ForeGround(); }
  void WindowShow();
  // The window's colour and font from the theme as it is now.
  void ApplyTheme();
  void WindowActivated();
  void WindowDeactivated();
  void KeepOnScreen();
  void Animation();

  std::unique_ptr<TIntAni> FAnim;
  FXAnimateSelection FAnimType = FXAnimateSelection::Linear;
  FXPopupComponent* FParentPopup = nullptr;
  FXPopupMenu* FParentMenu = nullptr;
  int FNormalHeight = 0, FNormalWidth = 0;
  ui::TPoint FDropPoint;
  ui::TForm* FForm = nullptr;
  FXBlurMaterial* FGlassBlur = nullptr;
  std::unique_ptr<FXColorSets> FCustomColors;
  std::shared_ptr<FXColorSet> FDrawColors;
  int FHoverOver = 0;
  bool FItemPressed = false;
  bool FKeyHighlight = false;
  // The entry's index among the shown ones (the accessible item's), or -1; and back.
  int AccessibleIndexOf(int Item) const;
  int ItemOfAccessible(int Index) const;
  void AnnounceHover(int Was);
  // The keys put the highlight on the item.
  void KeyHighlightAt(int Index);
  bool FFlatMenu = false, FEnableRadius = true, FEnableBorder = true;
};

class FXPopupItem : public FXPopupComponent {
  UI_DECLARE_CLASS(FXPopupItem)
 public:
  explicit FXPopupItem(ui::TComponent* AOwner) : FXPopupComponent(AOwner) {}
};

using TOnBeforePopup = std::function<void(ui::TObject* Sender, bool& CanPopup, ui::TPoint Point)>;
using TOnItemClick = std::function<void(ui::TObject* Sender, FXPopupComponent* Item, int Index)>;

class FXPopupMenu : public FXPopupComponent {
  UI_DECLARE_CLASS(FXPopupMenu)
 public:
  explicit FXPopupMenu(ui::TComponent* AOwner);

  void Popup(int X, int Y) { PopupAtPoint({X, Y}); }
  void PopupAtCursor();
  virtual void PopupAtPoint(ui::TPoint Point);

  bool CloseOnCheck() const { return FCloseOnCheck; }
  void SetCloseOnCheck(bool v) { FCloseOnCheck = v; }
  bool CloseOnExecute() const { return FCloseOnExecute; }
  void SetCloseOnExecute(bool v) { FCloseOnExecute = v; }
  bool CloseOnNoExecuteClick() const { return FCloseOnNoExecuteClick; }
  void SetCloseOnNoExecuteClick(bool v) { FCloseOnNoExecuteClick = v; }

  ui::TNotifyEvent OnPopup;
  TOnBeforePopup OnBeforePopup;
  TOnItemClick OnItemClick;

 private:
  bool FCloseOnCheck = false, FCloseOnExecute = true, FCloseOnNoExecuteClick = true;
};

}  // namespace lumo
