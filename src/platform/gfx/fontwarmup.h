// What the drawing backends share of the font warm-up (graphics.h, TFontWarmUp): the warm-up in
// force and its thread, and the recording of what that thread measures and draws. A backend
// makes the warm-up's loading and says when its fonts are taken.
#pragma once

#include <thread>

#include "platform/gfx/graphics.h"

namespace gfx {

// The warm-up in force when called on its starting thread, else null.
TFontWarmUp* ActiveWarmUp();
// Makes w the warm-up in force for its starting thread, when none is.
void ClaimWarmUp(TFontWarmUp* w, std::thread::id owner);
// w is no longer in force (if it was).
void Withdraw(TFontWarmUp* w);
// Records a text of the starting thread (layout: about to be drawn, so the fonts are taken first).
void NoteTextFont(const TFontWarmUp::TEntry& e, bool layout);

}  // namespace gfx
