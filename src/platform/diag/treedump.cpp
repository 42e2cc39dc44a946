#include "platform/diag/treedump.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/sys/files.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"

namespace ui {

namespace {
nlohmann::json Bounds(const TRect& r) {
  return {{"left", r.Left}, {"top", r.Top}, {"width", r.Width()}, {"height", r.Height()}};
}

// Adds key from a published property when the class has one of the given names.
void AddProp(nlohmann::json& j, const TControl* c, const char* key, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    const TPropInfo* p = c->ClassType().FindProp(n);
    if (!p || !p->Get) continue;
    TPropValue v = p->Get(c);
    if (auto* i = std::get_if<std::int64_t>(&v)) j[key] = *i;
    else if (auto* s = std::get_if<std::string>(&v)) j[key] = *s;
    else if (auto* b = std::get_if<bool>(&v)) j[key] = *b;
    else if (auto* d = std::get_if<double>(&v)) j[key] = *d;
    else continue;
    return;
  }
}

nlohmann::json DumpControl(const TControl* c) {
  TPoint s = c->ScreenPos();
  nlohmann::json j;
  j["class"] = c->ClassName();
  j["name"] = c->Name();
  j["bounds"] = Bounds(TRect::FromSize(s.X, s.Y, c->Width(), c->Height()));
  j["visible"] = c->Visible();
  j["enabled"] = c->Enabled();
  AddProp(j, c, "text", {"Text", "Caption"});
  if (!c->Hint().empty()) j["hint"] = c->Hint();
  AddProp(j, c, "position", {"Position"});
  AddProp(j, c, "max", {"Max"});
  AddProp(j, c, "stateEnabled", {"StateEnabled"});
  AddProp(j, c, "opacity", {"Opacity"});
  // The parts it draws as objects of their own (a menu's items), where a pointer would find them.
  if (const IAccessibleItems* items = c->AccessibleItems()) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < items->AccessibleItemCount(); ++i) {
      const TAccItem it = items->AccessibleItem(i);
      list.push_back({{"name", it.Name},
                      {"parent", it.Parent},
                      {"checked", (it.States & asChecked) != 0},
                      {"enabled", (it.States & asEnabled) != 0},
                      {"bounds", Bounds(it.Bounds.Offset(s.X, s.Y))}});
    }
    j["items"] = std::move(list);
  }
  nlohmann::json kids = nlohmann::json::array();
  if (auto* w = dynamic_cast<const TWinControl*>(c))
    for (int i = 0; i < w->ControlCount(); ++i) kids.push_back(DumpControl(w->Controls(i)));
  j["children"] = std::move(kids);
  return j;
}
}  // namespace

std::string DumpControlTrees() {
  nlohmann::json windows = nlohmann::json::array();
  if (Screen) {
    for (int i = 0; i < Screen->FormCount(); ++i) {
      const TCustomForm* f = Screen->Forms(i);
      nlohmann::json w;
      w["caption"] = f->Caption();
      w["class"] = f->ClassName();
      w["name"] = f->Name();
      w["bounds"] = Bounds(f->BoundsRect());
      w["visible"] = f->Showing();
      nlohmann::json controls = nlohmann::json::array();
      for (int k = 0; k < f->ControlCount(); ++k) controls.push_back(DumpControl(f->Controls(k)));
      w["controls"] = std::move(controls);
      windows.push_back(std::move(w));
    }
  }
  nlohmann::json out{{"windows", windows}};
  // Which display server the windows are on (an end-to-end test of a Wayland session asks).
  if (Application && Application->Host()) out["display"] = Application->Host()->DisplayKind();
  // Who holds the pointer: a test that sees a press go astray tells a stuck capture from a miss.
  if (Application && Application->CaptureControl()) out["capture"] = Application->CaptureControl()->Name();
  // Where the keys go, by the name a screen reader says: a keyboard-only test follows it.
  if (Screen && Screen->ActiveForm())
    if (const TWinControl* c = Screen->ActiveForm()->ActiveControl()) out["focus"] = c->AccessibleName();
  return out.dump(1);
}

namespace {
// Writes the dump in the loop's rounds: the first round with changes schedules it, no sooner than
// 100 ms after the last.
class TTreeDumpWriter final : public TLoopSource {
 public:
  TTreeDumpWriter(TApplication& App, std::string Path) : FApp(App), FPath(std::move(Path)) {}
  void RoundDone(bool active) override {
    if (active && FDue < 0) FDue = std::max(FApp.Now(), FLastTime + 100);
    if (FDue < 0 || FApp.Now() < FDue) return;
    FDue = -1;
    FLastTime = FApp.Now();
    std::string json = DumpControlTrees();
    if (json == FLast) return;
    if (sys::WriteFileAtomically(FPath, json)) FLast = std::move(json);
  }
  int WaitLimitMs() const override {
    return FDue < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, FDue - FApp.Now()));
  }

 private:
  TApplication& FApp;
  std::string FPath, FLast;
  std::int64_t FDue = -1, FLastTime = -1000;
};
}  // namespace

void DumpControlTreesWhereAsked(TApplication& App) {
  if (const char* p = std::getenv("MIXER_TREE_DUMP"); p && *p) App.AddLoopSource(std::make_shared<TTreeDumpWriter>(App, p));
}

}  // namespace ui
