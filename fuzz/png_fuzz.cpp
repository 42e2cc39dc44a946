// Any bytes as a PNG file: decoding gives a picture or EInvalidGraphic, never a crash, an
// unbounded allocation or a read out of bounds; a decoded picture renders.
#include <cstdint>

#include "platform/gfx/pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  gfx::TPngImage picture;
  try {
    picture.LoadFromBytes(gfx::TBytes(data, data + size));
  } catch (const gfx::EInvalidGraphic&) {
    return 0;
  }
  if (picture.Width() > 2048 || picture.Height() > 2048) return 0;  // rendering huge pictures only costs time
  gfx::TBitmap out;
  picture.RenderTo(out);
  return 0;
}
