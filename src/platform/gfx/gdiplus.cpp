/*
 * Records a path as a list of arcs, lines and closes in call order, for later filling or stroking.
 */
#include "platform/gfx/gdiplus.h"

namespace gfx {

void TGPPath::AddArc(float x, float y, float w, float h, float startAngle, float sweepAngle) {
  FOps.push_back({Op::Arc, x, y, w, h, startAngle, sweepAngle});
}
void TGPPath::AddLine(float x1, float y1, float x2, float y2) { FOps.push_back({Op::Line, x1, y1, x2, y2, 0, 0}); }
void TGPPath::CloseFigure() { FOps.push_back({Op::Close, 0, 0, 0, 0, 0, 0}); }

}  // namespace gfx
