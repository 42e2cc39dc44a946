// The librsvg functions that read and draw SVG pictures, from the library opened on first use
// (its loading took 16 ms of every start when linked).
#pragma once

#include <librsvg/rsvg.h>

namespace gfx::cairo {

struct TRsvg {
  decltype(&rsvg_handle_new_from_data) NewFromData;
  decltype(&rsvg_handle_new_from_file) NewFromFile;
  decltype(&rsvg_handle_get_intrinsic_size_in_pixels) IntrinsicSizeInPixels;
  decltype(&rsvg_handle_get_intrinsic_dimensions) IntrinsicDimensions;
  decltype(&rsvg_handle_render_document) RenderDocument;
};

// Opens librsvg on the first call, from any thread. Null when it is not installed or lacks a
// function: SVG pictures are then unreadable.
const TRsvg* Rsvg();

}  // namespace gfx::cairo
