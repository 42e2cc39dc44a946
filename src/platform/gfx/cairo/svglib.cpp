/*
 * Loads librsvg once, on the first call, and hands out either the complete function table or null;
 * the static's initialiser runs once even when threads race.
 */
#include "platform/gfx/cairo/svglib.h"

#include "platform/sys/linux/sharedlib.h"

namespace gfx::cairo {

const TRsvg* Rsvg() {
  static const TRsvg* const functions = []() -> const TRsvg* {
    static sys::TSharedLibrary lib("librsvg-2.so.2");
    static TRsvg f;
    // Joined with & rather than &&, so every function is looked up even after one fails.
    const bool all = lib.Bind(f.NewFromData, "rsvg_handle_new_from_data") &
                     lib.Bind(f.NewFromFile, "rsvg_handle_new_from_file") &
                     lib.Bind(f.IntrinsicSizeInPixels, "rsvg_handle_get_intrinsic_size_in_pixels") &
                     lib.Bind(f.IntrinsicDimensions, "rsvg_handle_get_intrinsic_dimensions") &
                     lib.Bind(f.RenderDocument, "rsvg_handle_render_document");
    return all ? &f : nullptr;
  }();
  return functions;
}

}  // namespace gfx::cairo
