// Any bytes as a SVG file.
#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  return FuzzPicture<gfx::TSvgImage>(data, size);
}
