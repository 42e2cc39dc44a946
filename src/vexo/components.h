// The utility library's owner-aware persistent base: copies the published properties it shares
// with another of its kind, events excepted.
#pragma once

#include "platform/core/classes.h"

namespace vexo {

class TMPersistent : public ui::TPersistent {
  UI_DECLARE_CLASS(TMPersistent)
 public:
  explicit TMPersistent(ui::TPersistent* AOwner = nullptr) : Owner(AOwner) {}
  void Assign(const ui::TPersistent* Source) override;
  ui::TPersistent* Owner;  // not owned
};

}  // namespace vexo
