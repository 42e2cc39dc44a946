// The themed popup menu: layout, radio groups, the mouse and the keys, submenus, the closing
// rules, keeping on the screen, and the stored item tree.
#include "lumo/popupmenu.h"

#include <gtest/gtest.h>

#include "../platform/ui/ui_fixture.h"
#include "lumo/blurmaterial.h"
#include "lumo/button.h"
#include "lumo/thememanager.h"
#include "platform/ui/formreader.h"

namespace lumo {
namespace {

class PopupMenuTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    CreateThemeManager();
    owner = ui::TCustomForm::CreateNew<ui::TForm>(app.get());
    menu = new FXPopupMenu(owner);
    menu->SetAnimationType(FXAnimateSelection::Instant);
  }
  void TearDown() override {
    ui::TThread::WaitForAll(2000);
    ui::TComponent::Free(owner);
    FreeThemeManager();
    UiTest::TearDown();
  }
  FXPopupItem* Add(FXPopupContainer* to, const std::string& text) {
    auto* item = new FXPopupItem(to);
    item->SetText(text);
    to->Items()->Add(item);
    return item;
  }
  FXPopupItem* Item(FXPopupContainer* in, int i) { return in->Items()->Item(i); }
  void Open(ui::TPoint at = {300, 200}) {
    menu->PopupAtPoint(at);
    Pump();
  }
  // Where an item is on the screen (its middle).
  ui::TPoint Middle(FXPopupComponent* level, int i) {
    ui::TRect b = Item(level, i)->Bounds();
    return {level->Window()->Left() + (b.Left + b.Right) / 2, level->Window()->Top() + (b.Top + b.Bottom) / 2};
  }
  // Where a caption starts: the widest item decides the window's width, so a long caption tells.
  int CaptionStart(FXPopupComponent* level, const std::string& text) {
    gfx::TCanvas c;
    c.Font()->Assign(level->Window()->Font());
    return level->NormalWidth() - c.TextWidth(text) - 20;
  }
  ui::TForm* owner = nullptr;
  FXPopupMenu* menu = nullptr;
};

TEST_F(PopupMenuTest, LaysOutSeparatorsAndColumns) {
  Add(menu, "Cut");
  Add(menu, "-");
  Add(menu, "Paste");
  Open();
  EXPECT_EQ(menu->NormalHeight(), 5 + 35 + 1 + 35 + 5);
  EXPECT_EQ(menu->Window()->Height(), 81);
  EXPECT_EQ(menu->NormalWidth(), 215) << "never narrower";
  EXPECT_TRUE(Item(menu, 1)->Bounds().IsEmpty());
  EXPECT_EQ(Item(menu, 2)->Bounds().Top, 5 + 35 + 1);
  menu->CloseMenu(true);
  menu->Items()->Clear(true);

  // Captions start at 20; at 55 for all when one item has an icon; with a check item too, at 90
  // for items with icons and 55 for the others. The widest item decides the window's width.
  const std::string wide = "A caption wide enough to widen the menu window";
  struct Case {
    bool icon, check, wideHasIcon;
    int start;
  };
  for (Case k : {Case{false, false, false, 20}, {true, false, false, 55}, {true, true, true, 90}, {true, true, false, 55}}) {
    menu->Items()->Clear(true);
    FXPopupItem* w = Add(menu, wide);
    FXPopupItem* other = Add(menu, "Other");
    if (k.icon) (k.wideHasIcon ? w : other)->Image()->SetEnabled(true);
    if (k.check) other->SetAutoCheck(true);
    Open();
    EXPECT_EQ(CaptionStart(menu, wide), k.start) << "icon " << k.icon << " check " << k.check;
    menu->CloseMenu(true);
  }
}

// On a desktop drawn at twice the size, the menu is twice the size, font and all; it follows a
// change of the desktop's scale the next time it opens.
TEST_F(PopupMenuTest, FollowsTheDesktopScale) {
  Add(menu, "Cut");
  Add(menu, "-");
  Add(menu, "Paste");
  setenv("MIXER_SCALE", "2", 1);
  Open();
  EXPECT_EQ(menu->NormalHeight(), 2 * (5 + 35 + 1 + 35 + 5));
  EXPECT_EQ(menu->NormalWidth(), 2 * 215);
  EXPECT_EQ(Item(menu, 2)->Bounds(), (ui::TRect{20, 2 * (5 + 35 + 1), 2 * 215, 2 * (5 + 35 + 1 + 35)}));
  EXPECT_EQ(menu->Window()->Font()->Height(), 2 * ThemeManager->FormFontHeight());
  menu->CloseMenu(true);
  Pump();
  setenv("MIXER_SCALE", "1", 1);
  ui::THostEvent changed;
  changed.Type = ui::THostEventType::ScaleChanged;
  host->Inject(changed);
  Pump();
  Open();
  unsetenv("MIXER_SCALE");
  EXPECT_EQ(menu->NormalHeight(), 5 + 35 + 1 + 35 + 5);
  EXPECT_EQ(menu->NormalWidth(), 215);
  EXPECT_EQ(menu->Window()->Font()->Height(), ThemeManager->FormFontHeight());
}

TEST_F(PopupMenuTest, RadioGroupsAndAutoCheck) {
  for (const char* t : {"One", "Two", "Three"}) Add(menu, t)->SetRadioItem(true);
  Add(menu, "Plain");
  FXPopupItem* four = Add(menu, "Four");
  four->SetRadioItem(true);
  four->SetChecked(true);
  int checks = 0;
  for (int i = 0; i < 5; ++i) {
    Item(menu, i)->SetAutoCheck(true);
    Item(menu, i)->OnCheck = [&](ui::TObject*) { ++checks; };
  }
  Item(menu, 0)->SetChecked(true);
  Item(menu, 2)->SetChecked(true);  // clears One, not Four (Plain ends the run)
  EXPECT_FALSE(Item(menu, 0)->Checked());
  EXPECT_TRUE(four->Checked());
  menu->ExecuteItem(2);  // a checked radio item stays checked, no OnCheck
  EXPECT_TRUE(Item(menu, 2)->Checked());
  EXPECT_EQ(checks, 0);
  menu->ExecuteItem(1);
  EXPECT_TRUE(Item(menu, 1)->Checked());
  EXPECT_FALSE(Item(menu, 2)->Checked());
  EXPECT_EQ(checks, 1);
  menu->ExecuteItem(3);  // a plain auto-check item toggles
  EXPECT_TRUE(Item(menu, 3)->Checked());
  EXPECT_EQ(Item(menu, 3)->MenuIndex(), 3);
  EXPECT_EQ(menu->MenuIndex(), -1);
}

// The closing flags with their defaults: an item with an action closes the chain, an auto-check
// item without one leaves the menu open, a plain item closes.
TEST_F(PopupMenuTest, ClosingRulesOfExecutedItems) {
  int clicks = 0, itemClicks = 0;
  Add(menu, "Action")->OnClick = [&](ui::TObject*) { ++clicks; };
  Add(menu, "Check")->SetAutoCheck(true);
  Add(menu, "Plain");
  menu->OnItemClick = [&](ui::TObject*, FXPopupComponent*, int) { ++itemClicks; };
  struct Case {
    int index;
    bool staysOpen;
  };
  for (Case k : {Case{0, false}, {1, true}, {2, false}}) {
    Open();
    ASSERT_TRUE(menu->WindowShown());
    menu->ExecuteItem(k.index);
    Pump();
    EXPECT_EQ(menu->WindowShown(), k.staysOpen) << "item " << k.index;
    menu->CloseMenu(false);
  }
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(itemClicks, 3);
  bool asked = false;
  menu->OnBeforePopup = [&](ui::TObject*, bool& can, ui::TPoint) {
    asked = true;
    can = false;
  };
  int popups = 0;
  menu->OnPopup = [&](ui::TObject*) { ++popups; };
  Open();
  EXPECT_TRUE(asked);
  EXPECT_FALSE(menu->WindowShown());
  EXPECT_EQ(popups, 0);
}

// Up and Down pass over separators, not over disabled items, and stop at the ends; Enter runs the
// hovered item even when it is disabled; the mouse never hovers a disabled item.
TEST_F(PopupMenuTest, KeysAndMouseAcrossSeparatorsAndDisabledItems) {
  std::vector<int> ran;
  for (const char* t : {"Zero", "-", "Two", "Three"}) Add(menu, t);
  Item(menu, 2)->SetEnabled(false);
  for (int i : {0, 2, 3}) Item(menu, i)->OnClick = [&ran, i](ui::TObject*) { ran.push_back(i); };
  menu->SetCloseOnExecute(false);
  Open();
  EXPECT_EQ(menu->HoverIndex(), 0) << "the first item is highlighted at first";
  for (auto [key, hover] : std::vector<std::pair<std::uint16_t, int>>{
           {ui::VK_DOWN, 2}, {ui::VK_DOWN, 3}, {ui::VK_DOWN, 3}, {ui::VK_UP, 2}, {ui::VK_UP, 0}, {ui::VK_UP, 0}}) {
    host->Key(key);
    Pump();
    EXPECT_EQ(menu->HoverIndex(), hover);
  }
  host->Key(ui::VK_DOWN);
  host->Key(ui::VK_RETURN);
  Pump();
  EXPECT_EQ(ran, std::vector<int>{2});
  host->MouseMoveTo(Middle(menu, 3).X, Middle(menu, 3).Y);
  Pump();
  EXPECT_EQ(menu->HoverIndex(), 3);
  host->MouseMoveTo(Middle(menu, 2).X, Middle(menu, 2).Y);
  Pump();
  EXPECT_EQ(menu->HoverIndex(), -1) << "disabled: not hovered";
  host->Click(Middle(menu, 2).X, Middle(menu, 2).Y);
  host->Click(Middle(menu, 0).X, Middle(menu, 0).Y);
  Pump();
  EXPECT_EQ(ran, (std::vector<int>{2, 0}));
  host->Key(ui::VK_ESCAPE);
  Pump();
  EXPECT_FALSE(menu->WindowShown());
}

// A screen reader reads the shown entries as menu items on the glass (a menu): names without the
// access-key mark, shortcuts, check states, separators, disabled items; the keys' highlight is
// the focused item, announced, and drawn outlined; an item's action runs it.
TEST_F(PopupMenuTest, EntriesAreMenuItemsForAssistiveTechnology) {
  struct TRecorder : ui::IAccessibleBridge {
    std::vector<std::pair<ui::TAccEvent, int>> items;
    void Notify(ui::TControl*, ui::TAccEvent, ui::TControl*) override {}
    void NotifyItem(ui::TControl*, ui::TAccEvent e, int i) override { items.push_back({e, i}); }
  } bridge;
  std::vector<int> ran;
  for (const char* t : {"&Open", "Hidden", "-", "Round volume", "Gone", "Quit"}) Add(menu, t);
  Item(menu, 0)->SetShortcut("Ctrl+O");
  Item(menu, 1)->SetVisible(false);
  Item(menu, 3)->SetAutoCheck(true);
  Item(menu, 3)->SetChecked(true);
  Item(menu, 4)->SetEnabled(false);
  Item(menu, 4)->SetRadioItem(true);  // one of a set: read as such
  Item(menu, 5)->OnClick = [&](ui::TObject*) { ran.push_back(5); };
  Open();
  ui::SetAccessibleBridge(&bridge);
  ui::IAccessibleItems* items = menu->Glass()->AccessibleItems();
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(menu->Glass()->AccessibleRole(), ui::TAccRole::Menu);
  ASSERT_EQ(items->AccessibleItemCount(), 5);  // the hidden one is left out
  using R = ui::TAccRole;
  struct TCase {
    R role;
    const char* name;
    const char* shortcut;
    ui::TAccStates states;
  } cases[] = {{R::MenuItem, "Open", "Ctrl+O", ui::asEnabled | ui::asSelected | ui::asFocused},
               {R::Separator, "", "", 0},
               {R::CheckMenuItem, "Round volume", "", ui::asEnabled | ui::asCheckable | ui::asChecked},
               {R::RadioMenuItem, "Gone", "", ui::asCheckable},
               {R::MenuItem, "Quit", "", ui::asEnabled}};
  const ui::TAccStates shown = ui::asEnabled | ui::asCheckable | ui::asChecked | ui::asSelected | ui::asFocused;
  for (int i = 0; i < 5; ++i) {
    const ui::TAccItem it = items->AccessibleItem(i);
    EXPECT_EQ(it.Role, cases[i].role) << i;
    EXPECT_EQ(it.Name, cases[i].name) << i;
    EXPECT_EQ(it.Shortcut, cases[i].shortcut) << i;
    EXPECT_EQ(it.States & shown, cases[i].states) << i;
    EXPECT_TRUE(it.States & ui::asShowing) << i;
  }
  EXPECT_EQ(items->AccessibleItem(4).Bounds, Item(menu, 5)->Bounds());

  // The keys move the focused item (announced); the mouse's hover is no keys' highlight.
  EXPECT_FALSE(menu->KeyHighlight());
  host->Key(ui::VK_DOWN);
  Pump();
  EXPECT_TRUE(menu->KeyHighlight());
  EXPECT_TRUE(items->AccessibleItem(2).States & ui::asFocused);
  EXPECT_NE(std::find(bridge.items.begin(), bridge.items.end(), std::make_pair(ui::TAccEvent::FocusGained, 2)),
            bridge.items.end());
  host->MouseMoveTo(Middle(menu, 5).X, Middle(menu, 5).Y);
  Pump();
  EXPECT_FALSE(menu->KeyHighlight());
  ui::SetAccessibleBridge(nullptr);

  // A disabled item has no action; an item's action runs it.
  EXPECT_FALSE(items->DoAccessibleItemAction(3));
  EXPECT_TRUE(items->DoAccessibleItemAction(4));
  Pump();
  EXPECT_EQ(ran, std::vector<int>{5});
}

// Hovering an item with sub-items opens its window to the right (10 pixels over); another item
// closes it; Right opens it from the keys, Left closes it; Escape closes one level; a press
// outside closes the whole chain; running a sub-item closes the chain.
TEST_F(PopupMenuTest, SubmenusOpenAndClose) {
  Add(menu, "First");
  FXPopupItem* more = Add(menu, "More");
  int ran = 0;
  Add(more, "Inner")->OnClick = [&](ui::TObject*) { ++ran; };
  Add(more, "Second inner");
  Open({100, 100});
  host->MouseMoveTo(Middle(menu, 1).X, Middle(menu, 1).Y);
  Pump();
  ASSERT_TRUE(more->WindowShown());
  EXPECT_EQ(more->Window()->Left(), menu->Window()->Left() + menu->Window()->Width() - 10);
  EXPECT_EQ(more->Window()->Top(), menu->Window()->Top() + Item(menu, 1)->Bounds().Top);
  EXPECT_EQ(app->FocusedPopup(), more->Window()) << "the submenu takes the keys";
  host->MouseMoveTo(Middle(menu, 0).X, Middle(menu, 0).Y);
  Pump();
  EXPECT_FALSE(more->WindowShown());
  host->Key(ui::VK_DOWN);
  host->Key(ui::VK_RIGHT);
  Pump();
  ASSERT_TRUE(more->WindowShown());
  host->Key(ui::VK_LEFT);
  Pump();
  EXPECT_FALSE(more->WindowShown());
  EXPECT_TRUE(menu->WindowShown());
  host->Key(ui::VK_LEFT);  // nothing in the root
  Pump();
  EXPECT_TRUE(menu->WindowShown());
  host->Key(ui::VK_RIGHT);
  Pump();
  ASSERT_TRUE(more->WindowShown());
  owner->SetPosition(ui::TPosition::poDesigned);
  owner->SetBounds(1200, 700, 300, 200);
  owner->Show();
  Pump();
  host->Click(1300, 800);  // elsewhere: on another window of the program
  Pump();
  EXPECT_FALSE(more->WindowShown());
  EXPECT_FALSE(menu->WindowShown());
  EXPECT_TRUE(app->Popups().empty());
  Open({100, 100});
  host->Key(ui::VK_DOWN);
  host->Key(ui::VK_RIGHT);
  Pump();
  host->Click(Middle(more, 0).X, Middle(more, 0).Y);
  Pump();
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(more->WindowShown());
  EXPECT_FALSE(menu->WindowShown());
}

// Near the right edge the window goes left of the cursor, near the bottom above it; the linear
// opening then grows upward from the drop point.
TEST_F(PopupMenuTest, StaysOnTheScreen) {
  for (const char* t : {"A", "B", "C", "D"}) Add(menu, t);
  host->MouseMoveTo(1900, 1070);
  Pump();
  menu->SetAnimationType(FXAnimateSelection::Linear);
  Open({1900, 1070});
  ASSERT_TRUE(LoopUntil([&] { return !menu->Animating(); }));
  Pump();
  const ui::TForm* w = menu->Window();
  EXPECT_EQ(w->Left(), 1900 - menu->NormalWidth());
  EXPECT_EQ(w->Height(), menu->NormalHeight());
  EXPECT_EQ(w->Top() + w->Height(), 1070) << "grown upward, its bottom at the drop point";
}

// Kept on the screen from the point it opened at, not from the pointer (Alt+Space leaves the pointer
// anywhere), and with the size of the items it has now, not of those it had when last opened.
TEST_F(PopupMenuTest, KeptOnTheScreenFromItsPointAtItsNewSize) {
  for (const char* t : {"A", "B"}) Add(menu, t);
  host->MouseMoveTo(100, 100);
  Open({1900, 300});
  const ui::TForm* w = menu->Window();
  EXPECT_EQ(w->Left(), 1900 - menu->NormalWidth()) << "flipped at the point it opened at";
  menu->CloseMenu(false);
  Pump();
  for (int i = 0; i < 10; ++i) Add(menu, "More " + std::to_string(i));
  Open({600, 1000});
  EXPECT_EQ(menu->NormalHeight(), 5 + 12 * 35 + 5);
  EXPECT_LE(w->Top() + menu->NormalHeight(), 1080) << "kept on the screen at its new height";
  EXPECT_EQ(w->Top(), 1000 - menu->NormalHeight());
}

// A menu opened again takes the theme as it is now: made in dark, opened in light, its glass and
// window are light (its glass was black under dark text before).
TEST_F(PopupMenuTest, OpenedAgainItTakesTheThemeAsItIsNow) {
  Add(menu, "Only");
  ThemeManager->SetDarkTheme(true);
  menu->UpdateTheme(false);
  Open();
  EXPECT_EQ(menu->Glass()->DrawColors().BackGround(), 0x000000u);
  menu->CloseMenu(false);
  Pump();
  ThemeManager->SetDarkTheme(false);
  Open();
  EXPECT_EQ(menu->Glass()->DrawColors().BackGround(), 0xFFFFFFu);
  EXPECT_EQ(menu->Window()->Color(), ThemeManager->SystemColor->BackGroundInterior());
  EXPECT_EQ(menu->DrawColors().ForeGround(), ThemeManager->SystemColor->ForeGround());
}

// Opened again, the menu reads the screen again only when its image is two seconds old (by a clock
// that never steps back; one that did is taken as out of date), and reads it before its window is
// shown: its glass shows the window behind it, not the menu's own last picture.
TEST_F(PopupMenuTest, OpenedAgainTheScreenIsReadAtMostEveryTwoSecondsAndBeforeItShows) {
  static std::int64_t now = 0;
  now = 100000;
  SetBlurClock([] { return now; });
  Add(menu, "Only");
  ThemeManager->SetDarkTheme(false);
  auto* behind = ui::TCustomForm::CreateNew<ui::TForm>(app.get());
  behind->SetPosition(ui::TPosition::poDesigned);
  behind->SetBorderStyle(ui::TBorderStyle::bsNone);
  behind->SetBounds(200, 100, 600, 600);
  behind->SetColor(0x0000C0);
  behind->Show();
  Pump();
  Open({300, 200});
  struct TStep {
    std::int64_t after;
    int reads;
  } steps[] = {{1999, 0}, {1, 1}, {1500, 0}, {-5000, 1}};  // ms since the last step; reads then
  for (const TStep& st : steps) {
    SCOPED_TRACE(st.after);
    menu->CloseMenu(false);
    Pump();
    now += st.after;
    const int before = BlurImages().Rebuilds;
    Open({300, 200});
    EXPECT_EQ(BlurImages().Rebuilds, before + st.reads);
  }
  const gfx::TBitmap* image = FXBlurMaterial::ImageOf(FXBlurVersion::Screenshot);
  ASSERT_NE(image, nullptr);
  const TColor under = image->Pixel(400, 300);
  EXPECT_GT(under & 0xFF, 0x90u) << std::hex << under << ": the window behind, red";
  EXPECT_LT((under >> 16) & 0xFF, 0x40u) << std::hex << under << ": not the white menu";
  SetBlurClock(nullptr);
  ui::TComponent::Free(behind);
}

// Where the screen cannot be read (a Wayland session), the menu is drawn on its glass's plain colour.
class TUnreadableScreenHost : public ui::THeadlessHost {
 public:
  bool CaptureScreen(const ui::TRect&, unsigned char*, int) override { return false; }
};
TEST(PopupMenuUnreadableScreen, TheItemsAreDrawnOnThePlainColour) {
  ResetBlurImages();
  ui::TApplication app(std::make_unique<TUnreadableScreenHost>());
  CreateThemeManager();
  ThemeManager->SetDarkTheme(false);
  auto* owner = ui::TCustomForm::CreateNew<ui::TForm>(&app);
  auto* menu = new FXPopupMenu(owner);
  menu->SetAnimationType(FXAnimateSelection::Instant);
  auto* item = new FXPopupItem(menu);
  item->SetText("MMMMMMMM");
  menu->Items()->Add(item);
  menu->PopupAtPoint({300, 200});
  app.ProcessMessages();
  app.ProcessMessages();
  ASSERT_EQ(FXBlurMaterial::ImageOf(FXBlurVersion::Screenshot), nullptr);
  const gfx::TBitmap& glass = menu->Glass()->BufferBitmap();
  const ui::TRect b = item->Bounds();
  int ink = 0;  // pixels of the caption: far from the white glass
  for (int y = b.Top; y < b.Bottom; ++y)
    for (int x = b.Left; x < b.Right; ++x) ink += (glass.Pixel(x, y) & 0xFF) < 0x80;
  EXPECT_GT(ink, 20);
  ui::TComponent::Free(owner);
  FreeThemeManager();
  ResetBlurImages();
}

// When another program takes the keys, the menu closes (it would stay above that program with no
// way to close it by keys); the focus passing between the program's own windows closes nothing.
TEST_F(PopupMenuTest, ClosesWhenTheProgramLosesTheFocus) {
  Add(menu, "Only");
  owner->SetPosition(ui::TPosition::poDesigned);
  owner->SetBounds(200, 200, 400, 300);
  owner->Show();
  Pump();
  auto focus = [&](ui::TWinControl* w, bool gained) {
    ui::THostEvent e;
    e.Type = gained ? ui::THostEventType::FocusGained : ui::THostEventType::FocusLost;
    e.Window = w->NativeWindowId();
    host->Inject(e);
  };
  focus(owner, true);
  Open();
  focus(owner, false);
  focus(menu->Window(), true);  // to the menu itself: still the program's
  LoopUntil([] { return false; }, 300);
  EXPECT_TRUE(menu->WindowShown());
  focus(menu->Window(), false);
  EXPECT_TRUE(LoopUntil([&] { return !menu->WindowShown(); }, 1000));
  EXPECT_TRUE(app->Popups().empty());
}

// The item list and the keys: an item added twice is listed (and freed) once; a submenu asked to
// open from a level never opened opens nothing; Up, Down and Enter pass over hidden items.
TEST_F(PopupMenuTest, ItemsAddedTwiceHiddenItemsAndSubmenusOfClosedMenus) {
  FXPopupItem* a = Add(menu, "A");
  menu->Items()->Add(a);
  EXPECT_EQ(menu->Items()->Count(), 1);
  FXPopupItem* more = Add(menu, "More");
  Add(more, "Inner");
  menu->OpenSubmenu(1);  // never opened: nothing
  EXPECT_FALSE(more->WindowShown());
  std::vector<std::string> ran;
  for (const char* t : {"Hidden", "C"}) {
    FXPopupItem* it = Add(menu, t);
    it->OnClick = [&ran, t](ui::TObject*) { ran.push_back(t); };
  }
  Item(menu, 2)->SetVisible(false);
  menu->SetCloseOnExecute(false);
  Open();
  for (auto [key, hover] : std::vector<std::pair<std::uint16_t, int>>{
           {ui::VK_DOWN, 1}, {ui::VK_DOWN, 3}, {ui::VK_UP, 1}, {ui::VK_UP, 0}}) {
    host->Key(key);
    Pump();
    EXPECT_EQ(menu->HoverIndex(), hover);
  }
  menu->SetHoverIndex(2);  // a hidden item highlighted anyhow: Enter runs nothing
  host->Key(ui::VK_RETURN);
  Pump();
  EXPECT_TRUE(ran.empty());
}

// A right click on a control with the menu opens it at the pointer; a drop-down button opens it
// below itself.
TEST_F(PopupMenuTest, ControlsAndDropDownButtonsOpenIt) {
  Add(menu, "Only");
  owner->SetPosition(ui::TPosition::poDesigned);
  owner->SetBounds(200, 200, 400, 300);
  auto* button = new FXButton(owner);
  button->SetParent(owner);
  button->SetBounds(20, 20, 120, 40);
  button->SetPopupMenu(menu);
  owner->Show();
  Pump();
  const ui::TPoint at = button->ClientToScreen({30, 10});
  host->Click(at.X, at.Y, ui::TMouseButton::mbRight);
  Pump();
  ASSERT_TRUE(menu->WindowShown());
  EXPECT_EQ(menu->Window()->Left(), at.X);
  EXPECT_EQ(menu->Window()->Top(), at.Y);
  menu->CloseMenu(false);
  button->SetPopupMenu(nullptr);
  button->SetButtonKind(FXButtonKind::Dropdown);
  button->SetDropDown(menu);
  host->Click(at.X, at.Y);
  Pump();
  ASSERT_TRUE(menu->WindowShown());
  const ui::TPoint below = button->ClientToScreen({0, button->Height() + 5});
  EXPECT_EQ(menu->Window()->Left(), below.X);
  EXPECT_EQ(menu->Window()->Top(), below.Y);
}

TEST_F(PopupMenuTest, ItemListsAndTheStoredTree) {
  for (const char* t : {"a", "b", "c"}) Add(menu, t);
  ui::TWeakRef<FXPopupItem> b(Item(menu, 1));
  menu->Items()->Delete(1, true);
  EXPECT_FALSE(b);
  ASSERT_EQ(menu->Items()->Count(), 2);
  EXPECT_EQ(Item(menu, 0)->Text(), "a");
  EXPECT_EQ(Item(menu, 1)->Text(), "c");
  EXPECT_EQ(menu->Items()->IndexOf("c"), 1);
  EXPECT_EQ(menu->Items()->IndexOf("C"), -1);

  // A tree written and read back is the same tree, nested items included.
  FXPopupItem* c = Item(menu, 1);
  c->SetShortcut("Ctrl+Ä");
  c->SetChecked(true);
  c->SetAutoCheck(true);
  c->SetEnabled(false);
  c->SetTag(-70000);
  c->Image()->SetEnabled(true);
  Add(c, "inner")->SetRadioItem(true);
  Add(Item(c, 0), "deeper");
  const std::string data = menu->Items()->ItemData();
  FXPopupMenu* copy = new FXPopupMenu(owner);
  copy->Items()->SetItemData(data);
  ASSERT_EQ(copy->Items()->Count(), 2);
  FXPopupItem* c2 = Item(copy, 1);
  EXPECT_EQ(c2->Text(), "c");
  EXPECT_EQ(c2->Shortcut(), "Ctrl+Ä");
  EXPECT_TRUE(c2->Checked() && c2->AutoCheck() && !c2->Enabled() && c2->Image()->Enabled());
  EXPECT_EQ(c2->Tag(), -70000);
  EXPECT_EQ(c2->Owner(), copy);
  ASSERT_EQ(c2->Items()->Count(), 1);
  EXPECT_TRUE(Item(c2, 0)->RadioItem());
  ASSERT_EQ(Item(c2, 0)->Items()->Count(), 1);
  EXPECT_EQ(Item(Item(c2, 0), 0)->Text(), "deeper");
  EXPECT_EQ(copy->Items()->ItemData(), data);
  EXPECT_EQ(std::string(data, 4, 4), "TPF0");

  // A form file holds the tree as the menu's Items.Item, in hexadecimal.
  std::string hex;
  for (unsigned char ch : data) {
    static const char* digits = "0123456789ABCDEF";
    hex += digits[ch >> 4];
    hex += digits[ch & 15];
  }
  auto* read = ui::TCustomForm::CreateNew<ui::TForm>(app.get());
  ui::ReadComponentFromText(read, "object F: TForm\n  object Menu1: FXPopupMenu\n    AnimationType = Instant\n"
                                  "    Items.Item = {" + hex + "}\n  end\nend\n", "menu.form");
  auto* stored = ui::FindComponentAs<FXPopupMenu>(read, "Menu1");
  EXPECT_EQ(stored->AnimationType(), FXAnimateSelection::Instant);
  ASSERT_EQ(stored->Items()->Count(), 2);
  EXPECT_EQ(Item(Item(Item(stored, 1), 0), 0)->Text(), "deeper");
  ui::TComponent::Free(read);

  FXPopupMenu empty(nullptr);
  EXPECT_EQ(empty.Items()->ItemData(), std::string(4, '\0'));

  // Bad data is refused with a clear error and the items stay as they were.
  for (std::string bad : {std::string("\x01\0\0", 3), std::string("\x02\0\0\0", 4) + data.substr(4, 30),
                          std::string("\x01\0\0\0XXXX", 8), data.substr(0, data.size() - 3)}) {
    EXPECT_THROW(copy->Items()->SetItemData(bad), ui::EComponentError);
    EXPECT_EQ(copy->Items()->Count(), 2);
  }
}

}  // namespace
}  // namespace lumo
