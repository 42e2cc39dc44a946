#include "platform/sys/svglib.h"

#include <type_traits>

#include "platform/sys/sharedlib.h"

namespace sys {

const TRsvg* Rsvg() {
  static const TRsvg* const functions = []() -> const TRsvg* {
    static TSharedLibrary lib("librsvg-2.so.2");
    static TRsvg f{lib.Function<std::remove_pointer_t<decltype(TRsvg::NewFromData)>>("rsvg_handle_new_from_data"),
                   lib.Function<std::remove_pointer_t<decltype(TRsvg::NewFromFile)>>("rsvg_handle_new_from_file"),
                   lib.Function<std::remove_pointer_t<decltype(TRsvg::IntrinsicSizeInPixels)>>(
                       "rsvg_handle_get_intrinsic_size_in_pixels"),
                   lib.Function<std::remove_pointer_t<decltype(TRsvg::IntrinsicDimensions)>>(
                       "rsvg_handle_get_intrinsic_dimensions"),
                   lib.Function<std::remove_pointer_t<decltype(TRsvg::RenderDocument)>>("rsvg_handle_render_document")};
    const bool all = f.NewFromData && f.NewFromFile && f.IntrinsicSizeInPixels && f.IntrinsicDimensions && f.RenderDocument;
    return all ? &f : nullptr;
  }();
  return functions;
}

}  // namespace sys
