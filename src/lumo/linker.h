// The interface every themed control, container and form implements.
#pragma once

#include "platform/core/types.h"

namespace lumo {

class FXControl {
 public:
  // True for objects that hold child controls or items; they pass UpdateTheme on.
  virtual bool IsContainer() = 0;
  // Recomputes the drawing colours and rectangles and repaints; a container with UpdateChildren
  // passes the call on to each child that implements this interface.
  virtual void UpdateTheme(bool UpdateChildren) = 0;
  // The colour children take as their background.
  virtual ui::TColor Background() = 0;

 protected:
  ~FXControl() = default;
};

}  // namespace lumo
