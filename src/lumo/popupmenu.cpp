/*
 * Runs a cascading menu in which the root and each item are levels that can open a window of their
 * own. OpenWindowAt creates or reuses that window, PaintItems measures and draws the entries into
 * the glass's buffer, and WindowShow then places and animates it. Placing, animation and hit tests
 * read the sizes and entry bounds that PaintItems leaves behind, so it has to run before the
 * window is shown. Mouse and keys both move FHoverOver, on which ExecuteItem and OpenSubmenu then
 * act. Levels link upwards through FParentPopup; an open child is found by its visible window.
 */
#include "lumo/popupmenu.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "lumo/gdi.h"
#include "lumo/graphics.h"
#include "lumo/thememanager.h"
#include "lumo/utilities.h"
#include "platform/sys/utf8.h"
#include "platform/ui/application.h"

namespace lumo {

namespace {
std::string Glyph(char32_t cp) {
  std::string s;
  sys::AppendUtf8(s, cp);
  return s;
}

// Lengths at 96 dots per inch; PaintItems converts them to the window's scale before use.
constexpr int kItemHeight = 35, kMinWidth = 215, kTextFormat = gfx::tfSingleLine | gfx::tfCenter | gfx::tfVerticalCenter;
constexpr TColor kDisabledText = 0x808080;

// Falls back to the origin when there is no Screen object.
ui::TPoint CursorPos() { return ui::Screen ? ui::Screen->CursorPos() : ui::TPoint{}; }
}  // namespace

// ---- items -----------------------------------------------------------------------------

UI_IMPLEMENT_CLASS(FXPopupItems, TMPersistent, {
  b.Binary("Item", &FXPopupItems::ItemData, &FXPopupItems::SetItemData);
})

FXPopupItem* FXPopupItems::Item(int Index) const {
  // An index out of range gives null, so a -1 from IndexOf can be passed in directly.
  return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)] : nullptr;
}

// Compares the raw text, "&" marks included, and returns the first match when several items share
// it.
int FXPopupItems::IndexOf(const std::string& AText) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[static_cast<size_t>(i)]->Text() == AText) return i;
  return -1;
}

void FXPopupItems::Add(FXPopupItem* AItem) {
  // Listed once: the list frees what it holds, and twice would be freed twice.
  if (AItem && std::find(FItems.begin(), FItems.end(), AItem) == FItems.end()) FItems.push_back(AItem);
}

void FXPopupItems::Delete(int Index, bool AndFree) {
  if (Index < 0 || Index >= Count()) return;
  FXPopupItem* item = FItems[static_cast<size_t>(Index)];
  // Taken out of the list before it is freed, so the list holds no dead pointer while the item's
  // destructor runs. With AndFree false the item lives on, merely unlisted.
  FItems.erase(FItems.begin() + Index);
  if (AndFree) ui::TComponent::Free(item);
}

void FXPopupItems::Clear(bool AndFree) {
  std::vector<FXPopupItem*> items;
  // The list is already empty when the first item is freed, so code reached from a destructor
  // finds no half-dead entries in it.
  items.swap(FItems);
  if (AndFree)
    for (FXPopupItem* i : items) ui::TComponent::Free(i);
}

// Writes the count as four bytes, lowest first, followed by each item's stream: three items start
// with 03 00 00 00. SetItemData reads the same layout.
std::string FXPopupItems::ItemData() const {
  std::string out;
  const auto n = static_cast<std::uint32_t>(FItems.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(n >> (8 * i)));
  for (const FXPopupItem* item : FItems) item->SaveToStream(out);
  return out;
}

void FXPopupItems::SetItemData(const std::string& Data) {
  if (Data.size() < 4) throw ui::EComponentError("menu items: the count is missing");
  std::uint32_t n = 0;
  // The cast to an unsigned byte matters: a byte of 0x80 or more held in a signed char would be
  // sign-extended and set the higher bits of the count.
  for (int i = 0; i < 4; ++i) n |= std::uint32_t(static_cast<std::uint8_t>(Data[static_cast<size_t>(i)])) << (8 * i);
  // New items get the container behind this list as their owner, which is how MenuIndex and
  // SetChecked later find their siblings.
  auto* owner = dynamic_cast<ui::TComponent*>(Owner);
  // The streams follow one another; each read tells where the next begins. Nothing is replaced
  // until every item has been read.
  std::vector<FXPopupItem*> read;
  try {
    size_t at = 4;
    // The announced count is checked against the data as the loop goes: a count of 3 followed by
    // two streams throws "3 announced, 2 found" instead of reading past the end.
    for (std::uint32_t k = 0; k < n; ++k) {
      if (at >= Data.size())
        throw ui::EComponentError("menu items: " + std::to_string(n) + " announced, " + std::to_string(k) + " found");
      auto* item = new FXPopupItem(owner);
      // Recorded before it is read, so the catch block also frees the item whose own stream
      // throws.
      read.push_back(item);
      at += ui::ReadComponentStream(item, Data, at);
    }
  } catch (...) {
    for (FXPopupItem* i : read) ui::TComponent::Free(i);
    throw;
  }
  // From here on the new items are complete: the old ones are freed and the list takes over
  // ownership of the new.
  Clear(true);
  FItems = std::move(read);
}

// ---- containers ------------------------------------------------------------------------

UI_IMPLEMENT_CLASS(FXPopupContainer, FXComponent, (void)b)

FXPopupContainer::FXPopupContainer(ui::TComponent* AOwner)
    : FXComponent(AOwner), FImage(std::make_unique<FXIconSelect>(this)), FItems(std::make_unique<FXPopupItems>(this)) {
  SetChecked(false);
  FText = Name();
}

// When this body runs, a derived level has already taken down its own window. Freeing the items
// now lets each of them close its window in turn, while FItems still exists.
FXPopupContainer::~FXPopupContainer() { FItems->Clear(true); }

// Keeps a radio group exclusive. A group is an unbroken run of neighbouring radio items: with
// radio items at 0 and 1, a plain one at 2 and a radio item at 3, checking 1 clears 0 and leaves 3
// alone.
void FXPopupContainer::SetChecked(bool v) {
  FChecked = v;
  auto* owner = dynamic_cast<FXPopupContainer*>(Owner());
  if (!FRadioItem || !owner) return;
  const int me = MenuIndex();
  // An item that SetItemData is still reading is not in its owner's list yet, so a stored check
  // mark clears nothing among the items about to be replaced.
  if (me < 0) return;
  FXPopupItems* list = owner->Items();
  // Writes the field directly. Going through SetChecked would make each neighbour clear its own
  // neighbours, this item included, and recurse without end.
  for (int i = me - 1; i >= 0 && list->Item(i)->RadioItem(); --i) list->Item(i)->FChecked = false;
  for (int i = me + 1; i < list->Count() && list->Item(i)->RadioItem(); ++i) list->Item(i)->FChecked = false;
}

// Gives -1 for a component whose owner is no menu container, and for an item its owner does not
// list.
int FXPopupContainer::MenuIndex() const {
  auto* owner = dynamic_cast<FXPopupContainer*>(Owner());
  if (!owner) return -1;
  for (int i = 0; i < owner->Items()->Count(); ++i)
    if (owner->Items()->Item(i) == this) return i;
  return -1;
}

// Appends to the string, which lets ItemData chain one stream after another.
void FXPopupContainer::SaveToStream(std::string& AStream) const { AStream += ui::WriteComponentStream(this); }

void FXPopupContainer::LoadFromStream(const std::string& AStream) { ui::ReadComponentStream(this, AStream); }

// ---- levels ----------------------------------------------------------------------------

UI_IMPLEMENT_CLASS(FXPopupComponent, FXPopupContainer, (void)b)

FXPopupComponent::FXPopupComponent(ui::TComponent* AOwner)
    : FXPopupContainer(AOwner),
      FCustomColors(std::make_unique<FXColorSets>(nullptr, false)),
      FDrawColors(std::make_shared<FXColorSet>()) {
  // Applies to items created directly under a menu; deeper levels pick up the animation kind from
  // their owner in UpdateTheme.
  if (auto* menu = dynamic_cast<FXPopupMenu*>(AOwner)) {
    FAnimType = menu->AnimationType();
    FCustomColors->Assign(menu->CustomColors());
  }
}

FXPopupComponent::~FXPopupComponent() {
  FAnim.reset();  // no step may reach the window once it is gone
  FreeWindow();
}

void FXPopupComponent::FreeWindow() {
  if (!FForm) return;
  // The glass no longer reaches this level while the window goes.
  if (FGlassBlur) FGlassBlur->OnPaintBuffer = nullptr;
  // FForm is cleared before the form is freed, so a handler that runs during the teardown finds no
  // window to use. The glass was created with the form as its owner and goes with it, hence the
  // cleared pointer.
  ui::TForm* form = std::exchange(FForm, nullptr);
  FGlassBlur = nullptr;
  ui::TComponent::Free(form);
}

bool FXPopupComponent::WindowShown() const { return FForm && FForm->Visible(); }

// Worked out from window visibility on each call, so there is no stored child pointer to keep in
// step when an item is closed or deleted. The first visible one is taken.
FXPopupComponent* FXPopupComponent::OpenChild() const {
  for (int i = 0; i < FItems->Count(); ++i)
    if (FItems->Item(i)->WindowShown()) return FItems->Item(i);
  return nullptr;
}

// Picks one colour source in order: the owning level, the custom colours, then the theme manager.
// With none of them the colours stay as they are.
void FXPopupComponent::UpdateTheme(bool UpdateChildren) {
  if (auto* owner = dynamic_cast<FXPopupComponent*>(Owner())) {
    FAnimType = owner->FAnimType;
    FDrawColors = owner->FDrawColors;  // shared with the level above
  } else if (FCustomColors->Enabled()) {
    FDrawColors->LoadFrom(FCustomColors.get(), ThemeManager && ThemeManager->DarkTheme());
    if (FGlassBlur) FGlassBlur->CustomColors()->Assign(FCustomColors.get());
  } else if (ThemeManager) {
    FDrawColors->SetBackGround(ThemeManager->SystemColor->BackGroundInterior());
    FDrawColors->SetForeGround(ThemeManager->SystemColor->ForeGround());
    FDrawColors->SetAccent(ThemeManager->AccentColor());
  }
  // A reused window and its glass take the theme as it is now (made in dark, opened in light).
  if (FGlassBlur && !HasState(ui::csReading)) FGlassBlur->ReloadColors();
  if (FForm) ApplyTheme();
  // Submenus are updated here just while this level is shown; a closed one catches up when
  // OpenSubmenu calls UpdateTheme before opening it.
  if (WindowShown() && UpdateChildren)
    for (int i = 0; i < FItems->Count(); ++i) FItems->Item(i)->UpdateTheme(UpdateChildren);
}

void FXPopupComponent::OpenWindowAt(ui::TPoint Point) {
  // Kept for WindowShow, KeepOnScreen and Animation, which run later and need the point asked for,
  // not the place the window ended up.
  FDropPoint = Point;
  if (!FForm) {
    FForm = ui::TCustomForm::CreateNew<ui::TForm>(this);
    FForm->SetPosition(ui::TPosition::poDesigned);
    FForm->SetAlphaBlend(true);
    FForm->SetText("Popup Menu");
    FForm->SetBorderStyle(ui::TBorderStyle::bsNone);
    FForm->SetPopupWindow(true);
    // Pixels in this colour become see-through. PaintItems relies on it to cut the rounded corners
    // out of the rectangular window.
    FForm->SetTransparentColorValue(kPopupKeyColor);
    FForm->SetTransparentColor(true);
    // Sets the theme font on the form, which PaintItems measures the entries with, so it has to
    // come before the first layout.
    ApplyTheme();
    FForm->OnShow = [this](ui::TObject*) { WindowShow(); };
    FForm->OnActivate = [this](ui::TObject*) { WindowActivated(); };
    FForm->OnDeactivate = [this](ui::TObject*) { WindowDeactivated(); };
    FForm->OnKeyDown = [this](ui::TObject*, std::uint16_t& Key, ui::TShiftState) { WindowKeyDown(Key); };
    FNormalHeight = 0;
    FNormalWidth = 0;
    FForm->SetBounds(FForm->Left(), FForm->Top(), kMinWidth, FForm->Height());
    // At the desktop's scale, as the window it opens from; the window follows it from then on.
    FForm->ScaleToDesktop();
    // Owned by the form, so FreeWindow has no separate call to free it.
    FGlassBlur = new FXBlurMaterial(FForm);
    FGlassBlur->SetParent(FForm);
    FGlassBlur->SetAlign(ui::TAlign::alClient);
    // Its colours first, with no version yet: assigning them would otherwise capture once more.
    FGlassBlur->SetVersion(FXBlurVersion::None);
    if (FParentMenu) FGlassBlur->CustomColors()->Assign(FParentMenu->CustomColors());
    FGlassBlur->SetVersion(FParentMenu && FParentMenu->FlatMenu() ? FXBlurVersion::None : FXBlurVersion::Screenshot);
    FGlassBlur->UpdateTheme(false);
    FGlassBlur->SetRefreshMode(FXGlassRefreshMode::Manual);
    FGlassBlur->OnPaintBuffer = [this](ui::TObject*) { PaintItems(); };
    FGlassBlur->OnMouseDown = [this](ui::TObject*, ui::TMouseButton, ui::TShiftState, int X, int Y) { GlassMouseDown(X, Y); };
    FGlassBlur->OnMouseUp = [this](ui::TObject*, ui::TMouseButton, ui::TShiftState, int X, int Y) { GlassMouseUp(X, Y); };
    FGlassBlur->OnMouseMove = [this](ui::TObject*, ui::TShiftState, int X, int Y) { GlassMouseMove(X, Y); };
    FGlassBlur->OnMouseEnter = [this](ui::TObject*) { GlassMouseEnter(); };
    FGlassBlur->SetAccessibleRole(ui::TAccRole::Menu);
    FGlassBlur->SetAccessibleName(Text());
    FGlassBlur->SetAccessibleItems(this);
    FForm->SetAccessibleRole(ui::TAccRole::Window);
    // The screen image has to be taken before Show, or the menu would appear in its own
    // background.
    FGlassBlur->SyncroniseImage();
    // Gives WindowShow the width and height it needs to place the window.
    PaintItems();
  } else if (!FForm->Visible()) {
    // Opened again: the theme as it is now (the glass's colours too), the glass's image taken
    // before the window covers the screen, and the items laid out, so that it is kept on the
    // screen at its new size.
    UpdateTheme(false);
    if (FGlassBlur) FGlassBlur->SyncroniseImage();
    PaintItems();
  }
  FForm->Show();
}

void FXPopupComponent::ApplyTheme() {
  FForm->SetColor(FDrawColors->BackGround());
  if (ThemeManager) {
    FForm->Font()->SetName(ThemeManager->FormFont());
    FForm->Font()->SetHeight(ThemeManager->FormFontHeight());
  }
}

void FXPopupComponent::WindowShow() {
  // Moves to the requested point first, because KeepOnScreen corrects the window's current
  // position.
  FForm->SetBounds(FDropPoint.X, FDropPoint.Y, FForm->Width(), FForm->Height());
  KeepOnScreen();
  // Not part of the reused window's state: what lies behind it now, for its see-through corners
  // (its glass took its image before the window was shown).
  const int top = std::min(FForm->Top(), FDropPoint.Y - FNormalHeight);
  // Covers the full height on both sides of the drop point, wherever the window unfolds. Opened
  // downwards at Y 300 with height 200, the range is 100 to 500; flipped upwards, with its top at
  // 100, it is 100 to 300.
  const int bottom = std::max(FForm->Top() + FNormalHeight, FDropPoint.Y);
  FForm->TakeBackdrop({FForm->Left(), top, FForm->Left() + std::max(FNormalWidth, FForm->Width()), bottom});
  if (FGlassBlur) FGlassBlur->ReDraw();
  // Has to follow the placing: the direction of growth is read from where the window's top now
  // lies.
  Animation();
  // Assistive technology hears that the menu has the keys now.
  if (FGlassBlur) ui::AccessibleNotify(FGlassBlur, ui::TAccEvent::FocusGained);
}

void FXPopupComponent::KeepOnScreen() {
  const ui::TRect desk = VirtualDesktopRect();
  int left = FForm->Left(), top = FForm->Top();
  if (left < desk.Left) left = desk.Left;
  if (top < desk.Top) top = desk.Top;
  // Flipped to the other side of the point it was opened at (not of the pointer, which Alt+Space
  // leaves anywhere), and on the screen whatever its size.
  if (left + FNormalWidth > desk.Right) left = std::max<int>(desk.Left, FDropPoint.X - FNormalWidth);
  // Tests with the laid-out size, as the window itself may still be smaller. With the desktop
  // ending at 1080, a menu 200 high opened at Y 1000 moves to 800; one 1100 high would land at
  // -100 and is held at the desktop's top instead.
  if (top + FNormalHeight > desk.Bottom) top = std::max<int>(desk.Top, FDropPoint.Y - FNormalHeight);
  FForm->SetBounds(left, top, FForm->Width(), FForm->Height());
}

void FXPopupComponent::Animation() {
  // Drops a run still in progress before the new one starts to set the same window's size or
  // opacity.
  FAnim.reset();
  ui::TForm* form = FForm;
  // A window above its drop point was flipped by KeepOnScreen. Its bottom edge then has to stay
  // put while the height grows.
  const bool upwards = form->Top() < FDropPoint.Y;
  const int dropY = FDropPoint.Y, normalW = FNormalWidth, normalH = FNormalHeight, narrowest = form->Scaled(50);
  auto anim = std::make_unique<TIntAni>();
  anim->AniKind = akIn;
  anim->AniFunctionKind = afkQuadratic;
  switch (FAnimType) {
    case FXAnimateSelection::Instant:
      form->SetAlphaBlendValue(255);
      form->SetBounds(form->Left(), form->Top(), normalW, normalH);
      // The window is complete already. The empty run is there because an animation is started for
      // each kind below.
      anim->StartValue = 0;
      anim->DeltaValue = 0;
      anim->OnSync = [](int) {};
      break;
    case FXAnimateSelection::Opacity:
      form->SetBounds(form->Left(), form->Top(), normalW, normalH);
      form->SetAlphaBlendValue(0);
      anim->StartValue = 0;
      anim->DeltaValue = 255;
      anim->OnSync = [form](int v) { form->SetAlphaBlendValue(v); };
      break;
    case FXAnimateSelection::Linear:
    case FXAnimateSelection::Square: {
      form->SetAlphaBlendValue(255);
      // Linear has its full width from the start and grows in height; Square leaves the width to
      // the step function.
      if (FAnimType == FXAnimateSelection::Linear) form->SetBounds(form->Left(), form->Top(), normalW, form->Height());
      anim->Duration = 10;
      anim->Step = 10;
      // Starts at an eighth of the height: a menu 240 high begins at 30.
      anim->StartValue = normalH / 8;
      anim->SetEndValue(normalH);
      const bool square = FAnimType == FXAnimateSelection::Square;
      const int end = normalH;
      // The step value is the height. For Square, with width 215, narrowest 50 and end 240, a step
      // of 120 gives trunc(0.5 * 165) + 50 = 132, and the last step gives 215. Upwards from a drop
      // point at 900 the same step puts the top at 780. The lambda holds the raw form pointer, so
      // FAnim must be dropped before the form is freed.
      anim->OnSync = [form, upwards, dropY, normalW, square, end, narrowest](int v) {
        int w = form->Width();
        if (square && end > 0) w = static_cast<int>(std::trunc(double(v) / end * (normalW - narrowest))) + narrowest;
        form->SetBounds(form->Left(), upwards ? dropY - v : form->Top(), w, v);
      };
      // The first step's size before the first frame.
      anim->OnSync(anim->StartValue);
      break;
    }
  }
  FAnim = std::move(anim);
  FAnim->Start();
}

// The pointer's way of moving the highlight; -1 means none. It redraws even for an unchanged
// index, because the mouse handlers call it after changing FItemPressed, which alters the fill.
void FXPopupComponent::SetHoverIndex(int Index) {
  const int was = FHoverOver;
  FHoverOver = Index;
  FKeyHighlight = false;
  if (FGlassBlur) FGlassBlur->ReDraw();
  AnnounceHover(was);
}

// ---- assistive technology: the entries as menu items ----

int FXPopupComponent::AccessibleIndexOf(int Item) const {
  // Assistive technology counts visible entries, separators included. With A, a hidden B and C,
  // item 2 becomes index 1, and B itself gives -1.
  if (Item < 0 || Item >= FItems->Count() || !FItems->Item(Item)->Visible()) return -1;
  int k = 0;
  for (int i = 0; i < Item; ++i) k += FItems->Item(i)->Visible() ? 1 : 0;
  return k;
}

// The inverse of AccessibleIndexOf: in the same list, index 1 leads back to item 2. The counter
// advances on visible items alone, since && skips the right side otherwise.
int FXPopupComponent::ItemOfAccessible(int Index) const {
  for (int i = 0, k = 0; i < FItems->Count(); ++i)
    if (FItems->Item(i)->Visible() && k++ == Index) return i;
  return -1;
}

int FXPopupComponent::AccessibleItemCount() const {
  int n = 0;
  for (int i = 0; i < FItems->Count(); ++i) n += FItems->Item(i)->Visible() ? 1 : 0;
  return n;
}

ui::TAccItem FXPopupComponent::AccessibleItem(int Index) const {
  ui::TAccItem out;
  const int i = ItemOfAccessible(Index);
  if (i < 0) return out;
  const FXPopupItem* it = FItems->Item(i);
  const bool leaf = it->Items()->Count() == 0;
  // An item that is checked without AutoCheck or RadioItem still counts as checkable, so that its
  // mark is reported.
  const bool checkable = leaf && (it->AutoCheck() || it->RadioItem() || it->Checked());
  out.Role = it->IsSeparator() ? ui::TAccRole::Separator
             : !leaf           ? ui::TAccRole::Menu
             : it->RadioItem() ? ui::TAccRole::RadioMenuItem
             : checkable       ? ui::TAccRole::CheckMenuItem
                               : ui::TAccRole::MenuItem;
  if (!it->IsSeparator()) {
    // "&" marks an access key in a menu's text; "&&" is one "&".
    for (size_t k = 0; k < it->Text().size(); ++k) {
      // "&Save" becomes "Save" and "A&&B" becomes "A&B"; an "&" as the last character has nothing
      // after it and stays.
      if (it->Text()[k] == '&' && k + 1 < it->Text().size()) ++k;
      out.Name += it->Text()[k];
    }
    out.Shortcut = leaf ? it->Shortcut() : "";
  }
  out.States = ui::asVisible;
  if (WindowShown() && FForm->Showing()) out.States |= ui::asShowing;
  if (it->Enabled() && !it->IsSeparator()) out.States |= ui::asEnabled | ui::asFocusable;
  if (checkable) out.States |= ui::asCheckable;
  if (checkable && it->Checked()) out.States |= ui::asChecked;
  if (i == FHoverOver && !it->IsSeparator()) out.States |= ui::asSelected | (WindowShown() ? ui::TAccStates(ui::asFocused) : 0);
  // The rectangle from the last PaintItems, in the glass's coordinates.
  out.Bounds = it->FBounds;
  out.HasAction = !it->IsSeparator() && it->Enabled();
  return out;
}

bool FXPopupComponent::DoAccessibleItemAction(int Index) {
  const int i = ItemOfAccessible(Index);
  // Refuses when the window is not shown or the item cannot be carried out. Otherwise it acts as
  // Enter does: a submenu opens, a plain item is executed.
  if (i < 0 || !WindowShown() || !FItems->Item(i)->Enabled() || !KeyExecutes(i)) return false;
  if (FItems->Item(i)->Items()->Count() > 0) OpenSubmenu(i);
  else ExecuteItem(i);
  return true;
}

void FXPopupComponent::AnnounceHover(int Was) {
  // The same item again (a press or the pointer coming back on it) is no news.
  if (Was == FHoverOver || !FGlassBlur || !ui::AccessibilityInUse()) return;
  // The entry that was left reports a changed state, the new one reports focus. Either index may
  // be -1 or belong to a hidden item; AccessibleIndexOf then gives -1 and the notice is dropped.
  if (const int k = AccessibleIndexOf(Was); k >= 0) ui::AccessibleNotifyItem(FGlassBlur, ui::TAccEvent::StateChanged, k);
  if (const int k = AccessibleIndexOf(FHoverOver); k >= 0 && WindowShown())
    ui::AccessibleNotifyItem(FGlassBlur, ui::TAccEvent::FocusGained, k);
}

void FXPopupComponent::PaintItems() {
  // Nothing to lay out on a window that is going (its glass repaints as it is taken off).
  if (!FForm || !FGlassBlur || FForm->HasState(ui::csDestroying)) return;
  // Measuring and drawing share one pass over the glass's buffer, so a call made before the window
  // is shown already yields the sizes.
  gfx::TCanvas* c = FGlassBlur->Buffer();
  const TColor fg = FDrawColors->ForeGround();
  FForm->Font()->SetColor(fg);
  c->Pen()->SetColor(fg);
  c->Brush()->SetColor(fg);
  c->Font()->Assign(FForm->Font());
  const TColor line = fg;
  const bool dark = ThemeManager && ThemeManager->DarkTheme();
  // The comparison swaps the two strengths between modes: in light mode 20 at rest and 40 when
  // pressed, in dark mode 40 at rest and 20 when pressed.
  auto highlight = MakeSolidBrush(MakeRGBA(HighlightColor(), (FItemPressed != dark) ? 40 : 20));
  // Shortcuts and arrows are placed from the window's present width; the width measured in this
  // pass takes effect once the window has been resized to it.
  const int W = FForm->Width();
  // The layout's lengths at the window's scale (1 at 96 dots per inch).
  const auto S = [f = FForm](int v) { return f->Scaled(v); };
  const int itemH = S(kItemHeight), pad = S(10), gap = S(20), column = S(35), glyphW = S(20);

  // Looks through the whole list first, because one entry with an icon or a check mark shifts the
  // text of others.
  bool anyIcon = false, anyCheck = false;
  for (int i = 0; i < FItems->Count(); ++i) {
    const FXPopupItem* it = FItems->Item(i);
    anyIcon |= it->Image()->Enabled();
    anyCheck |= it->Items()->Count() == 0 && (it->AutoCheck() || it->RadioItem() || it->Checked());
  }
  const std::string iconFont = ThemeManager ? ThemeManager->IconFont() : "Segoe Fluent Icons";
  const int size = FForm->Font()->Size();

  int y = S(5), widest = 0;
  for (int i = 0; i < FItems->Count(); ++i) {
    FXPopupItem* it = FItems->Item(i);
    // Emptied for every item, so hidden entries and separators, which leave the loop early, cannot
    // be hit by the mouse at an old position.
    it->FBounds = {};
    if (!it->Visible()) continue;
    if (it->IsSeparator()) {
      c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
      const int thick = std::max(1, S(1));
      FillRectBlended(c, {pad, y, W - pad, y + thick}, line, 100);
      y += thick;
      continue;
    }
    int x = gap;
    c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
    const TColor textColor = it->Enabled() ? fg : kDisabledText;
    if (i == FHoverOver) {
      const int round = S(15);
      // The highlight is inset by 2 at the top and bottom of the 35-high row, so neighbouring rows
      // do not touch.
      FXRoundedRect r{{pad, y + S(2), W - pad, y + S(33)}, round, round, round, round};
      // Reached by the keys: outlined in the text's colour, which stands out from the menu as the
      // text does (the faint fill alone does not).
      auto outline = FKeyHighlight ? MakePen(MakeRGBA(fg, 255), float(std::max(1, S(2)))) : nullptr;
      DrawRoundedShape(c, r, highlight.get(), outline.get());
    }
    const bool leaf = it->Items()->Count() == 0;
    if (leaf && (it->AutoCheck() || it->Checked() || it->RadioItem()) && it->Checked()) {
      c->Font()->Assign(FForm->Font());
      c->Font()->SetName(iconFont);
      c->Font()->SetColor(textColor);
      const std::string g = Glyph(it->RadioItem() ? 0xE915 : 0xE73E);
      FitFontHeight(c, g, glyphW, itemH);
      c->TextRect({x, y, x + glyphW, y + itemH}, g, kTextFormat);
    }
    // Applied to unchecked entries as well, which keeps the texts in line.
    if (anyCheck) x += column;
    if (it->Image()->Enabled()) {
      c->Font()->Assign(FForm->Font());
      c->Font()->SetColor(textColor);
      it->Image()->DrawIcon(c, {x, y, x + glyphW, y + itemH});
    }
    // At 96 dots per inch the text starts at 20 with neither column, at 55 with one, and at 90
    // when a list with check marks has an icon on this entry. In a list without check marks,
    // entries lacking an icon move to 55 too.
    if (it->Image()->Enabled() || (anyIcon && !anyCheck)) x += column;
    c->Font()->Assign(FForm->Font());
    c->Font()->SetColor(textColor);
    if (it->IsDefault()) c->Font()->SetStyle(c->Font()->Style() | gfx::fsBold);
    // Measured after the bold style is set, because a default item's text is wider than its plain
    // form.
    const int tw = c->TextWidth(it->Text());
    c->TextRect({x, y, x + tw, y + itemH}, it->Text(), kTextFormat);
    x += tw + gap;
    // An entry with a submenu shows no shortcut, as the arrow takes the same place at the right
    // edge.
    if (!it->Shortcut().empty() && leaf) {
      c->Font()->Assign(FForm->Font());
      c->Font()->SetColor(textColor);
      // Five sixths of the menu's font size, rounded: 12 becomes 10.
      c->Font()->SetSize(static_cast<int>(std::lround(size * 2.5 / 3)));
      const int w = c->TextWidth(it->Shortcut());
      c->TextRect({W - w - gap, y, W - gap, y + itemH}, it->Shortcut(), kTextFormat);
      // From here x adds up the width the entry needs, not a drawing position. A text of 100 and a
      // shortcut of 40 give 20 + 100 + 20 + 40 + 20 = 200.
      x += w + gap;
    }
    if (!leaf) {
      c->Font()->Assign(FForm->Font());
      c->Font()->SetName(iconFont);
      c->Font()->SetColor(fg);
      c->Font()->SetSize(static_cast<int>(std::lround(size * 2.8 / 3)));
      const std::string g = Glyph(0xE76C);
      const int w = c->TextWidth(g);
      c->TextRect({W - w - gap, y, W - gap, y + itemH}, g, kTextFormat);
      x += w + gap;
    }
    // The widest item decides (the last one alone would cut wider ones off), never below 215.
    if (x > 0) FNormalWidth = std::max(widest, x);
    // The running maximum carries over from entry to entry: needs of 180, 260 and 200 leave 215,
    // 260 and 260. The first entry compares with zero, so an earlier, wider layout does not
    // linger.
    widest = FNormalWidth = std::max(FNormalWidth, S(kMinWidth));
    it->FBounds = {pad, y, FNormalWidth, y + itemH};
    y += itemH;
  }
  y += S(5);
  // Both margins, the rows and the separators: three entries and one separator at 96 dots per inch
  // give 5 + 105 + 1 + 5 = 116.
  FNormalHeight = y;
  if (FEnableRadius) {
    c->Pen()->SetWidth(1);
    c->Pen()->SetStyle(gfx::TPenStyle::psSolid);
    c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
    const int bw = FGlassBlur->Width(), bh = FGlassBlur->Height(), corner = S(28);
    c->Pen()->SetColor(kPopupKeyColor);
    // Outlines with a corner size growing from 0 to the final one sweep over the area outside the
    // curve, leaving it in the key colour and therefore see-through.
    for (int k = 0; k <= corner; ++k) c->RoundRect(0, 0, bw, bh, k, k);
    if (FEnableBorder) {
      c->Pen()->SetColor(FDrawColors->Accent());
      c->Pen()->SetWidth(std::max(1, S(1)));
      c->RoundRect(0, 0, bw, bh, corner + 1, corner + 1);
    }
  }
  c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
  // After drawing: a new height repaints the glass at its new size.
  if (FForm->Height() != y && !Animating()) FForm->SetBounds(FForm->Left(), FForm->Top(), FForm->Width(), y);
}

void FXPopupComponent::GlassMouseDown(int, int) {
  // Set before SetHoverIndex redraws, so the pressed fill shows at once. WindowActivated in
  // between closes submenus opened from this level.
  FItemPressed = true;
  WindowActivated();
  SetHoverIndex(FHoverOver);
}

void FXPopupComponent::GlassMouseEnter() {
  // A button released outside the window sends no release here, so the pressed look is cleared
  // when the pointer comes back.
  FItemPressed = false;
  SetHoverIndex(FHoverOver);
}

void FXPopupComponent::GlassMouseMove(int X, int Y) {
  int hit = -1;
  for (int i = 0; i < FItems->Count(); ++i) {
    const FXPopupItem* it = FItems->Item(i);
    // Disabled entries are no hit, so the highlight disappears over them.
    if (it->FBounds.Contains({X, Y}) && it->Enabled()) {
      hit = i;
      break;
    }
  }
  // Ends here while the pointer stays on one entry; OnHover and the opening of a submenu happen on
  // a change of entry.
  if (hit == FHoverOver) return;
  SetHoverIndex(hit);
  if (hit < 0) return;
  if (ui::Application && FForm) ui::Application->FocusPopup(FForm);
  // Closed before another can open, which keeps one branch of submenus open per level.
  if (FXPopupComponent* child = OpenChild()) child->CloseMenu(false);
  FXPopupItem* it = FItems->Item(hit);
  if (it->OnHover) it->OnHover(it);
  if (it->Items()->Count() > 0 && !it->WindowShown()) OpenSubmenu(hit);
}

void FXPopupComponent::GlassMouseUp(int, int) {
  FItemPressed = false;
  SetHoverIndex(FHoverOver);
  if (FHoverOver < 0 || FHoverOver >= FItems->Count()) return;
  const int index = FHoverOver;
  // OnCheck or OnClick may free the item during ExecuteItem; the weak reference tells whether it
  // can still be asked for a submenu.
  ui::TWeakRef<FXPopupItem> item(FItems->Item(index));
  ExecuteItem(index);
  if (item && item->Items()->Count() > 0 && !item->WindowShown()) OpenSubmenu(index);
}

void FXPopupComponent::StepKey(int Direction) {
  // Separators and hidden items (which are not drawn) are passed over.
  auto passed = [this](int i) { return FItems->Item(i)->IsSeparator() || !FItems->Item(i)->Visible(); };
  // From no highlight (-1), Down starts at entry 0, while Up leaves the range and changes nothing.
  // Disabled entries are not passed over.
  int i = FHoverOver + Direction;
  while (i >= 0 && i < FItems->Count() && passed(i)) i += Direction;
  // A step past the end keeps the highlight where it is.
  KeyHighlightAt(i >= 0 && i < FItems->Count() ? i : FHoverOver);
}

// The keyboard's counterpart to SetHoverIndex. It does not redraw; WindowKeyDown does that after
// the step.
void FXPopupComponent::KeyHighlightAt(int Index) {
  const int was = FHoverOver;
  FHoverOver = Index;
  // The keyboard's highlight is drawn so that it can be seen.
  FKeyHighlight = FHoverOver >= 0 && FHoverOver < FItems->Count();
  AnnounceHover(was);
}

void FXPopupComponent::WindowKeyDown(std::uint16_t Key) {
  // The highlighted item may have been hidden or removed since the last key, so the index is
  // checked again on each press.
  const bool valid = FHoverOver >= 0 && FHoverOver < FItems->Count() && FItems->Item(FHoverOver)->Visible();
  switch (Key) {
    case ui::VK_RETURN:
    case ui::VK_SPACE:
      // On an item with a submenu the keys open it, as Right does.
      if (valid && FItems->Item(FHoverOver)->Items()->Count() > 0) OpenSubmenu(FHoverOver);
      else if (valid && KeyExecutes(FHoverOver)) ExecuteItem(FHoverOver);
      break;
    case ui::VK_UP:
    case ui::VK_DOWN:
      StepKey(Key == ui::VK_UP ? -1 : 1);
      if (FGlassBlur) FGlassBlur->ReDraw();
      break;
    case ui::VK_RIGHT:
      // OpenSubmenu returns without opening a window when the entry has no items of its own.
      if (valid) OpenSubmenu(FHoverOver);
      break;
    case ui::VK_LEFT:
      // Left goes back one level; in the root, which has no parent level, it does nothing.
      if (FParentPopup) CloseMenu(false);
      break;
    case ui::VK_ESCAPE:
      // Closes this level alone, so Escape in a submenu leaves the levels above it open.
      CloseMenu(false);
      break;
    default:
      if (AccessKey(Key) && FGlassBlur) FGlassBlur->ReDraw();
      break;
  }
}

// Carries out an item without a submenu in a fixed order: check mark and OnCheck, closing the
// windows, the menu's OnItemClick, then the item's OnClick.
void FXPopupComponent::ExecuteItem(int Index) {
  FXPopupItem* item = FItems->Item(Index);
  if (!item || item->Items()->Count() > 0) return;
  ui::TWeakRef<FXPopupItem> alive(item);
  if (item->AutoCheck()) {
    // A radio item that is already checked stays so and raises no OnCheck; other items with
    // AutoCheck toggle.
    if (!item->RadioItem() || !item->Checked()) {
      item->SetChecked(item->RadioItem() ? true : !item->Checked());
      if (FGlassBlur) ui::AccessibleNotifyItem(FGlassBlur, ui::TAccEvent::StateChanged, AccessibleIndexOf(Index));
      if (item->OnCheck) item->OnCheck(item);
    }
  }
  // OnCheck may have freed the item, and the lines below read it.
  if (!alive) return;
  FXPopupMenu* root = FParentMenu;
  if (root) {
    // The item's role picks the option: one with an OnClick follows CloseOnExecute even when it
    // also checks itself, one with AutoCheck alone follows CloseOnCheck, and the rest follow
    // CloseOnNoExecuteClick.
    const bool close = item->OnClick ? root->CloseOnExecute()
                       : item->AutoCheck() ? root->CloseOnCheck()
                                           : root->CloseOnNoExecuteClick();
    // The windows are hidden, not freed, before the click handlers run.
    if (close) CloseWindowsBackwards();
    if (root->OnItemClick) root->OnItemClick(root, item, Index);
  }
  // Tested again because OnItemClick may have freed the item as well.
  if (alive && item->OnClick) item->OnClick(item);
}

void FXPopupComponent::OpenSubmenu(int Index) {
  FXPopupItem* child = FItems->Item(Index);
  if (!child || !FForm || !FGlassBlur) return;  // opens from this level's window only
  // The corner and border settings, like the parent links below, have to be set before
  // OpenWindowAt, which lays out and draws the child with them.
  child->FEnableRadius = FEnableRadius;
  child->FEnableBorder = FEnableBorder;
  if (child->Items()->Count() == 0) return;
  child->UpdateTheme(false);
  child->FParentPopup = this;
  child->FParentMenu = FParentMenu;
  const ui::TPoint at = FGlassBlur->ClientToScreen({0, child->FBounds.Top});
  // Overlaps this window by 10 scaled units: from Left 300 and width 215 the child opens at 505,
  // level with its entry's top.
  child->OpenWindowAt({FForm->Left() + FForm->Width() - FForm->Scaled(10), at.Y});
  if (ui::Application && child->FForm) ui::Application->FocusPopup(child->FForm);
}

// With FreeMem the window is destroyed and the next opening builds a new one; without it the
// window is hidden and reused.
void FXPopupComponent::CloseMenu(bool FreeMem) {
  if (FreeMem && FForm) {
    FAnim.reset();
    FreeWindow();
  }
  if (FForm && FForm->Visible()) FForm->Hide();
}

void FXPopupComponent::ItemsChanged() {
  // Dropped before drawing, since the highlight may point past the end of a shortened list.
  if (FHoverOver >= FItems->Count()) FHoverOver = -1;
  if (!WindowShown() || !FGlassBlur) return;
  PaintItems();  // measures the new items (and takes the new height)
  // PaintItems applies a new height but no new width, so the width is widened here. During an
  // animation the size belongs to the running steps and is left alone.
  if (!Animating()) FForm->SetBounds(FForm->Left(), FForm->Top(), std::max(FNormalWidth, FForm->Width()), FNormalHeight);
  FGlassBlur->ReDraw();
  ui::AccessibleNotify(FGlassBlur, ui::TAccEvent::ItemsChanged);
}

void FXPopupComponent::CloseWindowsBackwards() {
  // Hides this level and those above it, up to the root; submenus further down are not touched.
  for (FXPopupComponent* level = this; level; level = level->FParentPopup) level->CloseMenu(false);
}

void FXPopupComponent::CloseWindowsForward(bool CloseSelf) {
  if (CloseSelf) CloseMenu(false);
  // A child is recognised by its own window, so it is still found after this level has been
  // hidden. The recursion ends at the deepest open level.
  if (FXPopupComponent* child = OpenChild()) child->CloseWindowsForward(true);
}

void FXPopupComponent::WindowActivated() {
  // Coming back to a level closes the submenus below it and keeps the level itself.
  if (OpenChild()) CloseWindowsForward(false);
}

void FXPopupComponent::WindowDeactivated() {
  // With a submenu open, the keys have normally just moved into it, so the loss is ignored here.
  if (OpenChild()) return;
  FXPopupComponent* level = FParentMenu ? static_cast<FXPopupComponent*>(FParentMenu) : this;
  auto hasKeys = [](FXPopupComponent* l) {
    return l->FForm && ui::Application && ui::Application->FocusedPopup() == l->FForm;
  };
  // Walks from the root down to the deepest open level, looking for one that holds the keys. If
  // none does, the menu has lost them to something else, and it is closed from the deepest level
  // upwards.
  bool focused = hasKeys(level);
  while (FXPopupComponent* next = level->OpenChild()) {
    level = next;
    focused |= hasKeys(level);
  }
  if (!focused) level->CloseWindowsBackwards();
}

// ---- items and the root ----------------------------------------------------------------

UI_IMPLEMENT_CLASS(FXPopupItem, FXPopupComponent, {
  b.Prop("Text", &FXPopupItem::Text, &FXPopupItem::SetText);
  b.Prop("Hint", &FXPopupItem::Hint, &FXPopupItem::SetHint);
  b.Object("Image", &FXPopupItem::Image);
  b.Prop("Shortcut", &FXPopupItem::Shortcut, &FXPopupItem::SetShortcut);
  b.Prop("Enabled", &FXPopupItem::Enabled, &FXPopupItem::SetEnabled);
  b.Prop("Checked", &FXPopupItem::Checked, &FXPopupItem::SetChecked);
  b.Prop("AutoCheck", &FXPopupItem::AutoCheck, &FXPopupItem::SetAutoCheck);
  b.Prop("RadioItem", &FXPopupItem::RadioItem, &FXPopupItem::SetRadioItem);
  b.Prop("IsDefault", &FXPopupItem::IsDefault, &FXPopupItem::SetIsDefault);
  b.Prop("Visible", &FXPopupItem::Visible, &FXPopupItem::SetVisible);
  b.Object("Items", &FXPopupItem::Items);
  b.Prop("IsSeparator", &FXPopupItem::IsSeparator, &FXPopupItem::SetIsSeparator).Stored = false;
  b.ReadOnly("MenuIndex", &FXPopupItem::MenuIndex);
  b.Event("OnClick", &FXPopupItem::OnClick);
  b.Event("OnHover", &FXPopupItem::OnHover);
  b.Event("OnCheck", &FXPopupItem::OnCheck);
})

UI_IMPLEMENT_CLASS(FXPopupMenu, FXPopupComponent, {
  b.Object("CustomColors", &FXPopupMenu::CustomColors);
  b.Prop("FlatMenu", &FXPopupMenu::FlatMenu, &FXPopupMenu::SetFlatMenu);
  b.Enum("AnimationType", &FXPopupMenu::AnimationType, &FXPopupMenu::SetAnimationType,
         {"Instant", "Opacity", "Linear", "Square"});
  b.Prop("EnableBorder", &FXPopupMenu::EnableBorder, &FXPopupMenu::SetEnableBorder);
  b.Prop("EnableRadius", &FXPopupMenu::EnableRadius, &FXPopupMenu::SetEnableRadius);
  b.Object("Items", &FXPopupMenu::Items);
  b.Prop("CloseOnCheck", &FXPopupMenu::CloseOnCheck, &FXPopupMenu::SetCloseOnCheck);
  b.Prop("CloseOnExecute", &FXPopupMenu::CloseOnExecute, &FXPopupMenu::SetCloseOnExecute);
  b.Prop("CloseOnNoExecuteClick", &FXPopupMenu::CloseOnNoExecuteClick, &FXPopupMenu::SetCloseOnNoExecuteClick);
  b.Event("OnPopup", &FXPopupMenu::OnPopup);
  b.Event("OnBeforePopup", &FXPopupMenu::OnBeforePopup);
  b.Event("OnItemClick", &FXPopupMenu::OnItemClick);
})

// Form files and item streams name these classes.
[[maybe_unused]] const bool kPopupClassesRegistered = [] {
  for (const ui::TClassInfo* c :
       {&FXPopupContainer::StaticClass(), &FXPopupItem::StaticClass(), &FXPopupMenu::StaticClass()})
    ui::RegisterClass(*c);
  return true;
}();

FXPopupMenu::FXPopupMenu(ui::TComponent* AOwner) : FXPopupComponent(AOwner) {
  FAnimType = FXAnimateSelection::Linear;
  // The root is its own parent menu, so ExecuteItem and OpenSubmenu reach the menu's options the
  // same way from each level.
  FParentMenu = this;
  // Fills the drawing colours before the first opening, as OpenWindowAt does not call UpdateTheme
  // for a new window.
  UpdateTheme(false);
}

void FXPopupMenu::PopupAtCursor() { PopupAtPoint(CursorPos()); }

void FXPopupMenu::PopupAtPoint(ui::TPoint Point) {
  bool can = true;
  if (OnBeforePopup) OnBeforePopup(this, can, Point);
  // A refusal comes before any window is created or shown, so a menu that is already open stays as
  // it is.
  if (!can) return;
  OpenWindowAt(Point);
  // Raised after Show has been called; an unfolding or fading animation may still be running.
  if (OnPopup) OnPopup(this);
}

}  // namespace lumo
