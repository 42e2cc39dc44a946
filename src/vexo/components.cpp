#include "vexo/components.h"

namespace vexo {

UI_IMPLEMENT_CLASS(TMPersistent, ui::TPersistent, (void)b)

void TMPersistent::Assign(const ui::TPersistent* Source) {
  if (!dynamic_cast<const TMPersistent*>(Source)) {
    ui::TPersistent::Assign(Source);
    return;
  }
  for (const ui::TPropInfo* p : Source->ClassType().PropList()) {
    if (p->Kind == ui::TPropKind::Event || !p->Get) continue;
    if (const ui::TPropInfo* mine = ClassType().FindProp(p->Name); mine && mine->Set && mine->Kind == p->Kind)
      mine->Set(this, p->Get(Source));
  }
}

}  // namespace vexo
