// What controls tell assistive technology (roles, names, states, actions) and the changes they
// announce to a bridge.
#include "platform/ui/accessible.h"

#include <gtest/gtest.h>

#include "platform/ui/stdctrls.h"
#include "ui_fixture.h"

namespace ui {
namespace {

struct TRecordingBridge : IAccessibleBridge {
  struct TEntry {
    TControl* control;
    TAccEvent event;
    TControl* other;
    bool operator==(const TEntry&) const = default;
  };
  std::vector<TEntry> log;
  void Notify(TControl* c, TAccEvent e, TControl* o) override { log.push_back({c, e, o}); }
  void NotifyItem(TControl* c, TAccEvent e, int item) override { items.push_back({c, e, item}); }
  struct TItemEntry {
    TControl* control;
    TAccEvent event;
    int item;
    bool operator==(const TItemEntry&) const = default;
  };
  std::vector<TItemEntry> items;
  bool Has(TControl* c, TAccEvent e, TControl* o = nullptr) const {
    for (auto& x : log)
      if (x == TEntry{c, e, o}) return true;
    return false;
  }
};

class AccessibleTest : public test::UiTest {
 protected:
  void TearDown() override {
    SetAccessibleBridge(nullptr);
    UiTest::TearDown();
  }
  TRecordingBridge bridge;
};

TEST_F(AccessibleTest, ControlsDescribeThemselves) {
  TForm* f = MakeForm();
  f->SetCaption("Mixer");
  auto* panel = new TPanel(f);
  panel->SetParent(f);
  panel->SetBounds(0, 0, 200, 100);
  auto* button = new TButton(f);
  button->SetParent(panel);
  button->SetCaption("Apply");
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  app->ProcessMessages();

  EXPECT_EQ(f->AccessibleRole(), TAccRole::Frame);
  EXPECT_EQ(f->AccessibleName(), "Mixer");
  EXPECT_EQ(f->AccessibleStates() & (asActive | asShowing | asResizable | asEnabled),
            asActive | asShowing | asResizable | asEnabled);
  EXPECT_EQ(panel->AccessibleRole(), TAccRole::Panel);
  EXPECT_EQ(button->AccessibleRole(), TAccRole::PushButton);
  EXPECT_EQ(button->AccessibleName(), "Apply");
  EXPECT_EQ(button->AccessibleStates() & (asFocusable | asShowing), asFocusable | asShowing);
  TAccValue none;
  EXPECT_FALSE(button->AccessibleValue(none));

  // A name or role given by the owner wins; the control's own comes back when cleared.
  button->SetAccessibleName("Apply the settings");
  button->SetAccessibleRole(TAccRole::ToggleButton);
  EXPECT_EQ(button->AccessibleName(), "Apply the settings");
  EXPECT_EQ(button->AccessibleRole(), TAccRole::ToggleButton);
  button->SetAccessibleName("");
  EXPECT_EQ(button->AccessibleName(), "Apply");

  // The action is the click; a disabled parent disables it, and the states say so.
  EXPECT_EQ(button->AccessibleAction(), "click");
  EXPECT_TRUE(button->DoAccessibleAction());
  EXPECT_EQ(clicks, 1);
  panel->SetEnabled(false);
  EXPECT_FALSE(button->AccessibleStates() & (asEnabled | asFocusable));
  EXPECT_FALSE(button->DoAccessibleAction());
  EXPECT_EQ(clicks, 1);
  panel->SetVisible(false);
  EXPECT_FALSE(button->AccessibleStates() & asShowing);
  EXPECT_TRUE(button->AccessibleStates() & asVisible);
}

TEST_F(AccessibleTest, ChangesAreToldToTheBridge) {
  TForm* f = MakeForm();
  SetAccessibleBridge(&bridge);
  auto* a = new TButton(f);
  a->SetParent(f);
  auto* b = new TButton(f);
  b->SetParent(f);
  EXPECT_TRUE(bridge.Has(f, TAccEvent::ChildAdded, a));
  EXPECT_TRUE(bridge.Has(f, TAccEvent::ChildAdded, b));

  bridge.log.clear();
  a->SetCaption("One");
  a->SetHint("The first");
  b->SetEnabled(false);
  b->SetEnabled(true);
  EXPECT_TRUE(bridge.Has(a, TAccEvent::NameChanged));
  EXPECT_TRUE(bridge.Has(a, TAccEvent::DescriptionChanged));
  EXPECT_TRUE(bridge.Has(b, TAccEvent::StateChanged));
  // A caption change is not news while the owner's name stands.
  a->SetAccessibleName("First");
  bridge.log.clear();
  a->SetCaption("Uno");
  EXPECT_FALSE(bridge.Has(a, TAccEvent::NameChanged));

  // Focus: the one leaving changes state, the one arriving gains the focus.
  a->SetFocus();
  bridge.log.clear();
  b->SetFocus();
  EXPECT_TRUE(bridge.Has(a, TAccEvent::StateChanged));
  EXPECT_TRUE(bridge.Has(b, TAccEvent::FocusGained));
  EXPECT_TRUE(b->AccessibleStates() & asFocused);

  // A control that goes is told once as destroyed, before it leaves its parent, and nothing
  // about it follows.
  bridge.log.clear();
  TComponent::Free(a);
  ASSERT_FALSE(bridge.log.empty());
  EXPECT_EQ(bridge.log.front(), (TRecordingBridge::TEntry{a, TAccEvent::Destroyed, nullptr}));
  EXPECT_TRUE(bridge.Has(f, TAccEvent::ChildRemoved, a));

  // The application's children are its shown windows.
  bridge.log.clear();
  f->Hide();
  EXPECT_TRUE(bridge.Has(nullptr, TAccEvent::ChildRemoved, f));
  f->Show();
  EXPECT_TRUE(bridge.Has(nullptr, TAccEvent::ChildAdded, f));
}

}  // namespace
}  // namespace ui
