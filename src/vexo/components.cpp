#include "vexo/components.h"

namespace vexo {

UI_IMPLEMENT_CLASS(TMPersistent, ui::TPersistent, (void)b)

void TMPersistent::Assign(const ui::TPersistent* Source) {
  if (!dynamic_cast<const TMPersistent*>(Source)) {
    ui::TPersistent::Assign(Source);
    return;
  }
  ui::AssignProperties(this, Source);  // shared names; handlers are not stored, so they stay put
}

}  // namespace vexo
