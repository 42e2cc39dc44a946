// Colour sets: defaults, the change notification to a themed owner, reading by state, assignment
// by published name.
#include "lumo/colors.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

// A component owner that counts its theme updates.
class TThemedOwner : public ui::TComponent, public FXControl {
 public:
  // The null owner leaves the object's lifetime to the test, so it can live on the stack.
  TThemedOwner() : ui::TComponent(nullptr) {}
  bool IsContainer() override { return false; }
  // The step tells the two calls apart: 1 for an update that includes the children, 100 for one
  // that does not. A total of 2 or 4 below therefore also proves that each notification passed
  // true.
  void UpdateTheme(bool UpdateChildren) override { updates += UpdateChildren ? 1 : 100; }
  TColor Background() override { return 0; }
  int updates = 0;
};

TEST(ColorSets, DefaultsAndConstructors) {
  struct TCase {
    bool focus;
    TColor light, dark;
  } cases[] = {{false, 0xF3F3F3, 0x202020}, {true, 0xFBFBFB, 0x2B2B2B}};
  for (const TCase& c : cases) {
    FXColorSets s(c.focus);
    EXPECT_EQ(s.LightBackGround(), c.light);
    EXPECT_EQ(s.DarkBackGround(), c.dark);
    EXPECT_EQ(s.Accent(), 0xD47800u);
    EXPECT_EQ(s.LightForeGround(), 0x1B1B1Au);
    EXPECT_FALSE(s.Enabled());
  }
  FXCompleteColorSets complete;
  EXPECT_EQ(complete.LightBackGroundInterior(), 0xFBFBFBu);
  EXPECT_EQ(complete.DarkBackGroundInterior(), 0x2B2B2Bu);
  // The cast selects the constructor that takes an owner. Going through that constructor is enough
  // to start with zero colours, even though the owner is null.
  FXColorStateSets owned(static_cast<ui::TPersistent*>(nullptr));
  EXPECT_EQ(owned.Color(0), 0u);  // an owned button set starts all black
  EXPECT_EQ(owned.Accent(), 0u);
  FXColorStateSets defaults;
  EXPECT_EQ(defaults.GetColor(true, true, FXControlState::Press), 0xCECECEu);    // DarkForeGroundPress
  EXPECT_EQ(defaults.GetColor(false, false, FXControlState::None), 0x8B8B8Bu);   // LightBackgroundNone
  // The cast makes a state beyond the named ones, and the lookup has to answer 0 for it.
  EXPECT_EQ(defaults.GetColor(false, false, static_cast<FXControlState>(3)), 0u);  // outside the states
  // A single-theme set is built from the two-theme set, and the flag picks the half: false takes
  // the light colours, true the dark ones, as with the grey set below.
  FXColorStateSet light(&defaults, false);
  EXPECT_EQ(light.GetColor(true, FXControlState::Press), 0x878787u);
  EXPECT_EQ(light.Accent(), 0xD47800u);
  FXSingleColorStateSets gray;
  FXSingleColorStateSet dark(&gray, true);
  EXPECT_EQ(dark.GetColor(FXControlState::Hover), 0xB7B5B3u);
}

TEST(ColorSets, ChangesNotifyOnlyAThemedOwnerThatIsNotBeingRead) {
  TThemedOwner owner;
  FXColorSets s(&owner, false);
  EXPECT_EQ(owner.updates, 0) << "construction notifies nothing";
  s.SetEnabled(false);  // unchanged
  EXPECT_EQ(owner.updates, 0);
  s.SetEnabled(true);
  EXPECT_EQ(owner.updates, 1);
  // Unlike SetEnabled, the colour setters do not compare with the old value, so the count goes
  // from 1 to 2.
  s.SetLightForeGround(s.LightForeGround());  // unchanged value still notifies
  EXPECT_EQ(owner.updates, 2);
  FXColorStateSets states(&owner);
  // Index 11 is the last of the twelve state colours, counted from 0. Building the set added
  // nothing, so these two calls alone take the count from 2 to 4.
  states.SetColor(11, 0x123456);
  states.SetColor(12, 0x123456);  // outside: stores nothing, still notifies
  EXPECT_EQ(owner.updates, 4);
  owner.SetComponentState(ui::csReading, true);
  s.SetDarkBackGround(1);
  EXPECT_EQ(owner.updates, 4) << "an owner being read is not told";
  owner.SetComponentState(ui::csReading, false);
  ui::TComponent plain(nullptr);
  FXColorSets notThemed(&plain, false), noOwner(false);
  notThemed.SetAccent(1);  // no FXControl: nothing happens
  noOwner.SetAccent(1);
  EXPECT_EQ(owner.updates, 4);
}

TEST(ColorSets, AssignCopiesTheSharedPublishedNames) {
  TThemedOwner owner;
  FXCompleteColorSet from;
  from.SetAccent(1);
  from.SetBackGround(2);
  from.SetForeGround(3);
  // The target publishes no interior colour, so this value has no counterpart there and is left
  // out of the copy.
  from.SetBackGroundInterior(4);
  FXColorSet to(&owner);
  to.Assign(&from);
  EXPECT_EQ(std::vector<TColor>({to.Accent(), to.BackGround(), to.ForeGround()}), std::vector<TColor>({1, 2, 3}));
  // Assignment copies colours only. The target keeps its own owner, which is where its change
  // notifications go.
  EXPECT_EQ(to.Owner, &owner);

  FXCompleteColorSets sets;
  sets.SetEnabled(true);
  sets.SetLightBackGround(7);
  FXColorSets target(&owner, false);
  target.Assign(&sets);  // Enabled, Accent and the four light and dark colours; through the setters
  EXPECT_TRUE(target.Enabled());
  EXPECT_EQ(target.LightBackGround(), 7u);
  EXPECT_GT(owner.updates, 0);

  // The source's backgrounds are published as LightBackGround and DarkBackGround, so Accent is the
  // one name both sides share and the 9 set here survives.
  FXColorSet onlyAccent;
  onlyAccent.SetBackGround(9);
  onlyAccent.Assign(&sets);
  EXPECT_EQ(onlyAccent.Accent(), sets.Accent());
  EXPECT_EQ(onlyAccent.BackGround(), 9u);

  // A source that is not a colour set is refused with an exception rather than ignored.
  ui::TComponent notAColourSet(nullptr);
  EXPECT_THROW(onlyAccent.Assign(&notAColourSet), ui::EComponentError);
}

// The published names are the stored form format.
TEST(ColorSets, PublishedNames) {
  // The vectors are compared element by element, so the order of the property list is checked
  // along with the spelling.
  auto names = [](const ui::TClassInfo& ci) {
    std::vector<std::string> out;
    for (const ui::TPropInfo* p : ci.PropList()) out.push_back(p->Name);
    return out;
  };
  EXPECT_EQ(names(FXCompleteColorSets::StaticClass()),
            (std::vector<std::string>{"Accent", "DarkBackGround", "DarkBackGroundInterior", "DarkForeGround", "Enabled",
                                      "LightBackGround", "LightBackGroundInterior", "LightForeGround"}));
  // The light names spell "Background" with a small g and the dark ones "BackGround". Making them
  // uniform would change the stored names.
  EXPECT_EQ(names(FXColorStateSets::StaticClass()),
            (std::vector<std::string>{"Accent", "DarkBackGroundHover", "DarkBackGroundNone", "DarkBackGroundPress",
                                      "DarkForeGroundHover", "DarkForeGroundNone", "DarkForeGroundPress", "Enabled",
                                      "LightBackgroundHover", "LightBackgroundNone", "LightBackgroundPress",
                                      "LightForeGroundHover", "LightForeGroundNone", "LightForeGroundPress"}));
  EXPECT_EQ(names(FXSingleColorStateSets::StaticClass()),
            (std::vector<std::string>{"Accent", "DarkHover", "DarkNone", "DarkPress", "Enabled", "LightHover",
                                      "LightNone", "LightPress"}));
  EXPECT_EQ(names(FXColorSet::StaticClass()), (std::vector<std::string>{"Accent", "BackGround", "ForeGround"}));
}

}  // namespace
}  // namespace lumo
