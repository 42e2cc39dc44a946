// Picture placement of the utility library: where a picture goes inside a rectangle.
#pragma once

#include <vector>

#include "platform/core/types.h"
#include "platform/gfx/graphics.h"

namespace vexo {

enum class TDrawMode { Fill, Fit, Stretch, Center, CenterFill, Center3Fill, CenterFit, Normal, Tile };

// The rectangles a picture of GW x GH is drawn in, inside Rect, shrunk by Margin on every side.
// Nothing for an empty picture.
void LayoutGraphicRects(const ui::TRect& Rect, int GW, int GH, TDrawMode Mode, int Margin,
                        std::vector<ui::TRect>& Rects);

// The same for a graphic (nothing for none or an empty one).
void LayoutGraphicRects(const ui::TRect& Rect, const gfx::TGraphic* Graphic, TDrawMode Mode, int Margin,
                        std::vector<ui::TRect>& Rects);
// The graphic drawn at full opacity into every rectangle of its layout.
void DrawGraphicPlaced(gfx::TCanvas* Canvas, const ui::TRect& Rect, const gfx::TGraphic* Graphic, TDrawMode Mode,
                       int Margin);

}  // namespace vexo
