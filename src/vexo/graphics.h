// Picture placement of the utility library: where a picture goes inside a rectangle.
#pragma once

#include <vector>

#include "platform/ui/types.h"

namespace vexo {

enum class TDrawMode { Fill, Fit, Stretch, Center, CenterFill, Center3Fill, CenterFit, Normal, Tile };

// The rectangles a picture of GW x GH is drawn in, inside Rect, shrunk by Margin on every side.
// Nothing for an empty picture.
void LayoutGraphicRects(const ui::TRect& Rect, int GW, int GH, TDrawMode Mode, int Margin,
                        std::vector<ui::TRect>& Rects);

}  // namespace vexo
