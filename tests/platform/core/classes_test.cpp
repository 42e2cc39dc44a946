/*
 * Checks the property tables through which objects are listed, read, written and copied by name,
 * and the ownership rules of components. Two small classes register properties with overlapping
 * names, so that Assign can be tried between equal and between different types. The component
 * tests free parts of small owner trees and check through weak references, indexes and a
 * notification that the rest is kept up to date.
 */
#include "platform/core/classes.h"

#include <gtest/gtest.h>

#include "platform/ui/controls.h"

namespace ui {
namespace {

// A small persistent with one property of each kind, and a second class that shares some names.
class TSample : public TPersistent {
  UI_DECLARE_CLASS(TSample)
 public:
  int Size() const { return FSize; }
  void SetSize(int v) { FSize = v; ++Writes; }
  double Scale() const { return FScale; }
  void SetScale(double v) { FScale = v; }
  std::string Label() const { return FLabel; }
  void SetLabel(const std::string& v) { FLabel = v; }
  TAlign Kind() const { return FKind; }
  void SetKind(TAlign v) { FKind = v; }
  // Has no setter, so Assign must copy into the margins already there. Each sample keeps sole
  // ownership of its own object.
  TMargins* Margins() const { return FMargins.get(); }
  int Writes = 0;

 private:
  int FSize = 0;
  double FScale = 1;
  std::string FLabel;
  TAlign FKind = TAlign::alNone;
  std::unique_ptr<TMargins> FMargins = std::make_unique<TMargins>();
};

UI_IMPLEMENT_CLASS(TSample, TPersistent, {
  b.Prop("Size", &TSample::Size, &TSample::SetSize);
  b.Prop("Scale", &TSample::Scale, &TSample::SetScale);
  b.Prop("Label", &TSample::Label, &TSample::SetLabel);
  b.Enum("Kind", &TSample::Kind, &TSample::SetKind, AlignNames());
  b.Object("Margins", &TSample::Margins);
})

class TOther : public TPersistent {
  UI_DECLARE_CLASS(TOther)
 public:
  // The getters return constants that differ from what the target holds before the copy, so a
  // change there proves that the value was read from here.
  int Size() const { return 7; }
  void SetSize(int) {}
  std::string Label() const { return "other"; }
  void SetLabel(const std::string&) {}
};
UI_IMPLEMENT_CLASS(TOther, TPersistent, {
  b.Prop("Size", &TOther::Size, &TOther::SetSize);
  b.Prop("Label", &TOther::Label, &TOther::SetLabel);
})

TEST(Properties, ListIsSortedByNameAndIncludesInherited) {
  std::vector<std::string> names;
  for (auto* p : TControl::StaticClass().PropList()) names.push_back(p->Name);
  // Checks the order only: two equal names side by side would pass too.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](auto& a, auto& b) { return CompareText(a, b) < 0; }));
  EXPECT_NE(std::find(names.begin(), names.end(), "Tag"), names.end());    // from TComponent
  EXPECT_NE(std::find(names.begin(), names.end(), "Align"), names.end());  // from TControl
  EXPECT_EQ(TControl::StaticClass().FindProp("ALIGN")->Name, "Align");     // names ignore case
}

TEST(Properties, ReadAndWriteByName) {
  TSample s;
  // The value's type must fit the property: std::int64_t for whole numbers and enumerations,
  // double for Scale, std::string for Label. The braces name the type outright.
  SetPropValue(&s, "size", std::int64_t{42});
  SetPropValue(&s, "Scale", 1.5);
  SetPropValue(&s, "Label", std::string("hi"));
  SetPropValue(&s, "Kind", std::int64_t{static_cast<int>(TAlign::alClient)});
  EXPECT_EQ(s.Size(), 42);
  EXPECT_DOUBLE_EQ(s.Scale(), 1.5);
  EXPECT_EQ(s.Label(), "hi");
  EXPECT_EQ(s.Kind(), TAlign::alClient);
  EXPECT_EQ(std::get<std::int64_t>(GetPropValue(&s, "Size")), 42);
  // An unknown name and a value of the wrong type both throw; neither is ignored or converted.
  EXPECT_THROW(SetPropValue(&s, "Nope", std::int64_t{1}), EComponentError);
  EXPECT_THROW(SetPropValue(&s, "Size", std::string("x")), EComponentError);
}

TEST(Properties, AssignCopiesSharedNamesAndSubObjects) {
  TSample a, b;
  a.SetSize(3);
  a.SetLabel("from a");
  a.Margins()->SetMargins(1, 2, 3, 4);
  b.Assign(&a);
  EXPECT_EQ(b.Size(), 3);
  EXPECT_EQ(b.Label(), "from a");
  EXPECT_EQ(b.Margins()->Bottom(), 4);

  TOther o;
  b.Assign(&o);  // only the names both publish
  EXPECT_EQ(b.Size(), 7);
  EXPECT_EQ(b.Label(), "other");
  // TOther publishes no Margins, so the 4 from the first Assign stays.
  EXPECT_EQ(b.Margins()->Bottom(), 4);
}

TEST(Components, OwnerFreesOwnedAndLookupByName) {
  auto* owner = new TComponent(nullptr);
  auto* a = new TComponent(owner);
  auto* b = new TComponent(owner);
  a->SetName("First");
  b->SetName("Second");
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->FindComponent("second"), b);
  EXPECT_EQ(b->ComponentIndex(), 1);
  EXPECT_THROW(b->SetName("FIRST"), EComponentError);  // names are unique per owner, any case
  // Taken before the free, because the plain pointer can't tell afterwards that its object is
  // gone.
  TWeakRef<TComponent> weak(a);
  TComponent::Free(a);
  EXPECT_EQ(owner->ComponentCount(), 1);
  // The later component moves up from index 1 to 0, so an index kept across a free may be out of
  // date.
  EXPECT_EQ(b->ComponentIndex(), 0);
  EXPECT_FALSE(weak);
  TWeakRef<TComponent> weakB(b);
  TComponent::Free(owner);  // frees b too (ASan reports a leak otherwise)
  EXPECT_FALSE(weakB);
}

// Neither component owns the other; the watcher hears of the removal only because it asked with
// FreeNotification. Seen is compared as an address and not followed, since the object is being
// destroyed.
TEST(Components, FreeNotificationReachesOtherOwners) {
  struct Watcher : TComponent {
    using TComponent::TComponent;
    TComponent* Seen = nullptr;
    void Notification(TComponent* c, TOperation op) override {
      if (op == TOperation::opRemove) Seen = c;
    }
  };
  Watcher w(nullptr);
  auto* other = new TComponent(nullptr);
  w.FreeNotification(other);
  TComponent::Free(other);
  EXPECT_EQ(w.Seen, other);
}

}  // namespace
}  // namespace ui
