// Any bytes as a ICO file.
#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  return FuzzPicture<gfx::TIcon>(data, size);
}
