// The themed form base: colours with their fade, what a theme pass reaches, the overlay, full
// screen, broadcasts and the system menu of its title bar.
#include "lumo/forms.h"

#include <gtest/gtest.h>

#include "../platform/ui/ui_fixture.h"
#include "lumo/popupmenu.h"
#include "lumo/thememanager.h"
#include "lumo/tooltip.h"

namespace lumo {
namespace {

class TTestForm : public FXForm {
 public:
  explicit TTestForm(ui::TComponent* o) : FXForm(o) {}
  std::vector<TColor> colors;
  std::vector<std::uintptr_t> commands;

 protected:
  void ColorChanged() override {
    colors.push_back(Color());
    FXForm::ColorChanged();
  }
  void WndProc(ui::TMessage& m) override {
    if (m.Msg == ui::WM_SYSCOMMAND) commands.push_back(static_cast<std::uintptr_t>(m.WParam));
    FXForm::WndProc(m);
  }
};

class TThemedChild : public ui::TCustomControl, public FXControl {
 public:
  explicit TThemedChild(ui::TComponent* o) : ui::TCustomControl(o) {}
  bool IsContainer() override { return false; }
  void UpdateTheme(bool) override { ++updates; }
  TColor Background() override { return 0; }
  int updates = 0;
  std::vector<std::uint32_t> broadcasts;

 protected:
  void WndProc(ui::TMessage& m) override {
    if (m.Msg == FX_FORM_MOVED || m.Msg == FX_FORM_SIZED) broadcasts.push_back(m.Msg);
    ui::TCustomControl::WndProc(m);
  }
};

class FormBaseTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    CreateThemeManager();
    form = ui::TCustomForm::CreateNew<TTestForm>(app.get());
    form->SetPosition(ui::TPosition::poDesigned);
    form->SetBounds(100, 100, 400, 300);
  }
  void TearDown() override {
    ui::TThread::WaitForAll(2000);
    ui::TComponent::Free(form);
    FreeThemeManager();
    UiTest::TearDown();
  }
  TTestForm* form = nullptr;
};

TEST_F(FormBaseTest, HiddenFormChangesAtOnceAndVisibleOneFadesInSixSteps) {
  std::vector<FXThemeType> kinds;
  form->OnThemeChange = [&](ui::TObject*, FXThemeType k, bool, TColor) { kinds.push_back(k); };
  EXPECT_EQ(form->Color(), 0xF3F3F3u) << "the light system background";
  EXPECT_EQ(form->MicaEffect(), true);
  EXPECT_EQ(form->AlphaBlendValue(), 251);
  ThemeManager->SetDarkThemeMode(FXDarkSetting::ForceDark);  // hidden: at once
  EXPECT_EQ(form->Color(), 0x202020u);
  EXPECT_EQ(form->CustomTitleBar()->BackgroundColor(), 0x202020u);
  form->UpdateTheme(false);  // same colour again
  EXPECT_EQ(kinds, (std::vector<FXThemeType>{FXThemeType::AppTheme, FXThemeType::Redraw}));
  EXPECT_EQ(ui::Application->HintWindowClass, &FXDarkTooltip::StaticClass());

  form->Show();
  Pump();
  form->colors.clear();
  ThemeManager->SetDarkThemeMode(FXDarkSetting::ForceLight);
  ASSERT_TRUE(LoopUntil([&] { return form->Color() == 0xF3F3F3u; }));
  // Six steps between 25 and 125 of 255 (the first half of the way), then the new colour.
  ASSERT_GE(form->colors.size(), 7u);
  for (size_t i = 0; i + 1 < form->colors.size(); ++i) {
    int red = form->colors[i] & 0xFF;
    EXPECT_GT(red, 0x20) << i;
    EXPECT_LT(red, 0xA0) << i;
  }
  EXPECT_EQ(form->colors.back(), 0xF3F3F3u);
  EXPECT_EQ(ui::Application->HintWindowClass, &FXLightTooltip::StaticClass());
}

TEST_F(FormBaseTest, ThemePassReachesOwnedThemedComponentsOnlyWhenAsked) {
  auto* child = new TThemedChild(form);
  child->SetParent(form);
  form->UpdateTheme(false);
  EXPECT_EQ(child->updates, 0);
  form->UpdateTheme(true);
  EXPECT_EQ(child->updates, 1);
  ThemeManager->SetAccentColor(0x123456);  // the manager's pass reaches the form and through it the child
  EXPECT_EQ(child->updates, 2);
}

TEST_F(FormBaseTest, OverlayRefusesCloseAndResizeThenFadesOut) {
  form->Show();
  Pump();
  form->SetSmokeEffect(true);
  FXSmokeOverlay* smoke = form->Smoke();
  ASSERT_TRUE(smoke);
  EXPECT_TRUE(smoke->Visible());
  EXPECT_EQ(smoke->AlphaBlendValue(), 150);
  EXPECT_FALSE(smoke->CloseQuery());
  EXPECT_EQ(smoke->Width(), form->ClientWidth()) << "covers the client area";
  form->SetBounds(100, 100, 500, 400);
  EXPECT_EQ(form->Width(), 400) << "no resizing while dimmed";
  std::int64_t off = app->Now();
  form->SetSmokeEffect(false);
  EXPECT_TRUE(smoke->CloseQuery());
  ASSERT_TRUE(LoopUntil([&] { return !smoke->Visible(); }));
  EXPECT_EQ(smoke->AlphaBlendValue(), 0);
  std::printf("[ info ] overlay faded out in %lld ms\n", static_cast<long long>(app->Now() - off));
  form->SetBounds(100, 100, 500, 400);
  EXPECT_EQ(form->Width(), 500) << "resizable again";
}

// The form's own size limits survive the overlay whatever the order of the switches: on twice then
// off (it was stuck at its size), off without on (its minimum became 0 x 0).
TEST_F(FormBaseTest, OverlayGivesBackTheFormsOwnConstraints) {
  form->Show();
  Pump();
  form->Constraints()->SetMinWidth(300);
  form->Constraints()->SetMinHeight(200);
  form->SetSmokeEffect(false);
  EXPECT_EQ(form->Constraints()->MinWidth(), 300);
  EXPECT_EQ(form->Constraints()->MinHeight(), 200);
  form->SetSmokeEffect(true);
  form->SetSmokeEffect(true);
  form->SetSmokeEffect(false);
  ASSERT_TRUE(LoopUntil([&] { return !form->Smoke()->Visible(); }));
  EXPECT_EQ(form->Constraints()->MinWidth(), 300);
  EXPECT_EQ(form->Constraints()->MinHeight(), 200);
  EXPECT_EQ(form->Constraints()->MaxWidth(), 0);
  form->SetBounds(100, 100, 600, 450);
  EXPECT_EQ(form->Width(), 600) << "not stuck at its size";
}

TEST_F(FormBaseTest, FullScreenAndBackRestoresBoundsAndBorder) {
  form->Show();
  Pump();
  ui::TRect before = form->BoundsRect();
  form->SetFullScreen(false);  // unchanged: nothing
  EXPECT_EQ(form->BoundsRect().Left, before.Left);
  form->SetFullScreen(true);
  EXPECT_EQ(form->BorderStyle(), ui::TBorderStyle::bsNone);
  EXPECT_EQ(form->Width(), 1920);
  EXPECT_EQ(form->Height(), 1080);
  form->SetFullScreen(false);
  ui::TRect after = form->BoundsRect();
  EXPECT_EQ(std::vector<int>({after.Left, after.Top, after.Right, after.Bottom}),
            std::vector<int>({before.Left, before.Top, before.Right, before.Bottom}));
  EXPECT_EQ(form->BorderStyle(), ui::TBorderStyle::bsSizeable);
}

TEST_F(FormBaseTest, BroadcastsTitleBarAndSystemMenu) {
  auto* child = new TThemedChild(form);
  child->SetParent(form);
  form->Show();
  Pump();
  EXPECT_EQ(form->GetTitlebarHeight(), 32);
  ASSERT_TRUE(form->TitleBarPanel());
  EXPECT_EQ(form->CustomTitleBar()->Control(), form->TitleBarPanel());
  EXPECT_FALSE(form->CloseButtonRect().IsEmpty()) << "the panel draws the close button";
  child->broadcasts.clear();
  form->SetBounds(150, 120, 400, 300);
  form->SetBounds(150, 120, 420, 300);
  EXPECT_EQ(child->broadcasts, (std::vector<std::uint32_t>{FX_FORM_MOVED, FX_FORM_SIZED}));
  // A right-click on the title bar opens the system menu, drawn as the theme's popup menu with the
  // form's items; its Close item reaches the form once the menu has gone.
  host->Click(300, 130, ui::TMouseButton::mbRight);
  Pump();
  ASSERT_FALSE(app->Popups().empty());
  FXPopupMenu* menu = form->SystemMenuPopup();
  ASSERT_TRUE(menu && menu->Window());
  EXPECT_EQ(app->Popups().back(), menu->Window());
  ASSERT_EQ(menu->Items()->Count(), 7);
  EXPECT_EQ(menu->Items()->Item(6)->Text(), "Close");
  EXPECT_EQ(menu->Items()->Item(6)->Shortcut(), "Alt+F4");
  EXPECT_TRUE(menu->Items()->Item(5)->IsSeparator());
  EXPECT_FALSE(menu->Items()->Item(0)->Enabled()) << "Restore is greyed";
  LoopUntil([&] { return !menu->Animating(); });  // the opening animation
  ui::TRect close = menu->Items()->Item(6)->Bounds().Offset(menu->Window()->Left(), menu->Window()->Top());
  host->MouseMoveTo(close.Left + 5, close.Top + 5);
  host->Click(close.Left + 5, close.Top + 5);
  Pump();
  EXPECT_FALSE(menu->WindowShown());
  EXPECT_EQ(form->commands, (std::vector<std::uintptr_t>{ui::SC_CLOSE}));
}

// The keys work as they always have: from no highlight Up starts at the end, Up and Down go round
// past separators and greyed items, Enter never runs a greyed item, Escape closes.
TEST_F(FormBaseTest, TheSystemMenuKeepsItsKeys) {
  form->Show();
  Pump();
  ui::HMENU sys = ui::GetSystemMenu(form->Handle(), false);
  ui::InsertMenu(sys, 5, ui::MF_BYPOSITION | ui::MF_SEPARATOR, 0, "");
  ui::InsertMenu(sys, 6, ui::MF_BYPOSITION | ui::MF_CHECKED, 0x100, "Round volume");
  form->Perform(ui::WM_SYSCOMMAND, ui::SC_KEYMENU, 0);
  Pump();
  FXPopupMenu* menu = form->SystemMenuPopup();
  ASSERT_TRUE(menu && menu->WindowShown());
  EXPECT_TRUE(menu->Items()->Item(6)->Checked());
  form->commands.clear();  // the key-menu command that opened it
  struct Step {
    std::uint16_t key;
    int hover;
  };
  // Items: 0 Restore (greyed), 1 Move, 2 Size, 3 Minimize, 4 Maximize, 5 -, 6 Round volume, 7 -, 8 Close.
  for (Step s : {Step{ui::VK_UP, 8}, {ui::VK_UP, 6}, {ui::VK_UP, 4}, {ui::VK_DOWN, 6}, {ui::VK_DOWN, 8},
                 {ui::VK_DOWN, 1}, {ui::VK_UP, 8}}) {
    host->Key(s.key);
    Pump();
    EXPECT_EQ(menu->HoverIndex(), s.hover) << "after key " << s.key;
  }
  menu->SetHoverIndex(0);  // greyed: Enter does nothing
  host->Key(ui::VK_RETURN);
  Pump();
  EXPECT_TRUE(menu->WindowShown());
  EXPECT_TRUE(form->commands.empty());
  host->Key(ui::VK_UP);
  host->Key(ui::VK_UP);
  host->Key(ui::VK_RETURN);
  Pump();
  EXPECT_FALSE(menu->WindowShown());
  EXPECT_EQ(form->commands, (std::vector<std::uintptr_t>{0x100}));
  form->Perform(ui::WM_SYSCOMMAND, ui::SC_KEYMENU, 0);
  Pump();
  ASSERT_TRUE(menu->WindowShown());
  host->Key(ui::VK_ESCAPE);
  Pump();
  EXPECT_FALSE(menu->WindowShown());
  EXPECT_TRUE(app->Popups().empty());
}

// Letters are the items' access keys, as in the system's own menus: the letter after "&", else the
// first letter; greyed items have none. The one item with the letter runs; several take turns at
// the highlight; a letter of none does nothing.
TEST_F(FormBaseTest, TheSystemMenusLettersChooseItsItems) {
  form->Show();
  Pump();
  ui::HMENU sys = ui::GetSystemMenu(form->Handle(), false);
  ui::InsertMenu(sys, 5, ui::MF_BYPOSITION | ui::MF_SEPARATOR, 0, "");
  ui::InsertMenu(sys, 6, ui::MF_BYPOSITION, 0x100, "Round volume");
  ui::InsertMenu(sys, 7, ui::MF_BYPOSITION, 0x101, "Show &Duplicate Channels");
  auto open = [&] {
    form->Perform(ui::WM_SYSCOMMAND, ui::SC_KEYMENU, 0);
    Pump();
    form->commands.clear();
    return form->SystemMenuPopup();
  };
  FXPopupMenu* menu = open();
  ASSERT_TRUE(menu && menu->WindowShown());
  // Items: 0 Restore (greyed), 1 Move, 2 Size, 3 Minimize, 4 Maximize, 5 -, 6 Round volume,
  // 7 Show Duplicate Channels, 8 -, 9 Close.
  for (auto [key, hover] : std::vector<std::pair<std::uint16_t, int>>{{'M', 1}, {'M', 3}, {'M', 4}, {'M', 1}, {'Q', 1}}) {
    host->Key(key);
    Pump();
    EXPECT_EQ(menu->HoverIndex(), hover) << char(key);
  }
  EXPECT_TRUE(menu->WindowShown());
  EXPECT_TRUE(form->commands.empty());
  host->Key('R');  // Restore is greyed: Round volume is the one
  Pump();
  EXPECT_FALSE(menu->WindowShown());
  EXPECT_EQ(form->commands, (std::vector<std::uintptr_t>{0x100}));
  menu = open();
  host->Key('D');
  Pump();
  EXPECT_EQ(form->commands, (std::vector<std::uintptr_t>{0x101}));
  menu = open();
  host->Key('S');  // Size alone: "Show &Duplicate Channels" answers to D
  Pump();
  EXPECT_FALSE(menu->WindowShown());
  EXPECT_EQ(form->commands, (std::vector<std::uintptr_t>{ui::SC_SIZE}));
}

}  // namespace
}  // namespace lumo
