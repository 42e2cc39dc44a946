// Any bytes as a GIF file.
#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  return FuzzPicture<gfx::TGifImage>(data, size);
}
