/*
 * Looks up five librsvg functions in the shared library at run time, once, on the first call, and
 * keeps the outcome, a failure included, for every later call.
 */
#include "platform/sys/svglib.h"

#include <type_traits>

#include "platform/sys/sharedlib.h"

namespace sys {

const TRsvg* Rsvg() {
  static const TRsvg* const functions = []() -> const TRsvg* {
    static TSharedLibrary lib("librsvg-2.so.2");
    static TRsvg f;
    bool all = true;
    auto bind = [&all](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.Symbol(name));
      // One missing symbol makes the whole table null, so a non-null table has every pointer set.
      all = all && fn;
    };
    bind(f.NewFromData, "rsvg_handle_new_from_data");
    bind(f.NewFromFile, "rsvg_handle_new_from_file");
    bind(f.IntrinsicSizeInPixels, "rsvg_handle_get_intrinsic_size_in_pixels");
    bind(f.IntrinsicDimensions, "rsvg_handle_get_intrinsic_dimensions");
    bind(f.RenderDocument, "rsvg_handle_render_document");
    return all ? &f : nullptr;
  }();
  return functions;
}

}  // namespace sys
