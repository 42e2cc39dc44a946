#include "app/rowanimation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "lumo/controls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"

namespace app {

// ---- the row animation ----

namespace {
struct TRowAnimations {
  std::map<lumo::FXPanel*, int> steps;  // each animating row and the steps it has taken
  std::unique_ptr<ui::TTimer> timer;
  int stepMs = TCreateNewAnim::kStepMs;
};
TRowAnimations& Animations() {
  static TRowAnimations a;  // window thread only
  return a;
}

// Whether any of the row lies inside the visible part of its scroll box.
bool InView(lumo::FXPanel* row) {
  ui::TControl* box = row->Parent();
  if (!box) return false;
  return row->Top() < box->ClientHeight() && row->Top() + row->Height() > 0;
}
}  // namespace

void TCreateNewAnim::Apply(lumo::FXPanel* Row, int Step) {
  const auto v = static_cast<std::uint8_t>(Step * 15);
  for (int k = 0; k < Row->ComponentCount(); ++k)
    if (auto* c = dynamic_cast<lumo::FXWindowsControl*>(Row->Components(k))) c->SetOpacity(v);
  const int top = 40 - static_cast<int>(std::nearbyint(v / 255.0 * 20));
  ui::TCustomForm* form = Row->ParentForm();
  Row->Margins()->SetTop(form ? form->Scaled(top) : top);
}

void TCreateNewAnim::Start(lumo::FXPanel* Row) {
  TRowAnimations& a = Animations();
  a.steps[Row] = 0;
  if (!a.timer) {
    a.timer = std::make_unique<ui::TTimer>(nullptr);
    a.timer->SetInterval(a.stepMs);
    a.timer->OnTimer = [](ui::TObject*) { Step(); };
  }
  a.timer->SetEnabled(true);
}

void TCreateNewAnim::Step() {
  TRowAnimations& a = Animations();
  // One layout of each scroll box for all the rows that step together.
  std::vector<ui::TWinControl*> boxes;
  for (auto& [row, step] : a.steps)
    if (auto* box = dynamic_cast<ui::TWinControl*>(row->Parent());
        box && std::find(boxes.begin(), boxes.end(), box) == boxes.end()) {
      box->DisableAlign();
      boxes.push_back(box);
    }
  for (auto it = a.steps.begin(); it != a.steps.end();) {
    lumo::FXPanel* row = it->first;
    if (row->HasState(ui::csDestroying)) {
      it = a.steps.erase(it);
      continue;
    }
    // Out of view nobody sees it move: it is done at once.
    it->second = InView(row) ? it->second + 1 : kSteps;
    Apply(row, it->second);
    it = it->second >= kSteps ? a.steps.erase(it) : std::next(it);
  }
  for (ui::TWinControl* box : boxes) box->EnableAlign();
  if (a.steps.empty() && a.timer) a.timer->SetEnabled(false);
}

void TCreateNewAnim::RowGone(lumo::FXPanel* Row) {
  Animations().steps.erase(Row);
  if (Animations().steps.empty() && Animations().timer) Animations().timer->SetEnabled(false);
}

void TCreateNewAnim::AllRowsGone() {
  Animations().steps.clear();
  Animations().timer.reset();  // the application it ticks in may go next
}

size_t TCreateNewAnim::Running() { return Animations().steps.size(); }

void TCreateNewAnim::SetStepMs(int Ms) {
  Animations().stepMs = Ms;
  if (Animations().timer) Animations().timer->SetInterval(Ms);
}

}  // namespace app
