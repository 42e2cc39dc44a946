// The Gaussian blur of 24-bit bitmaps, and a cheap wide blur through a shrunken copy.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "platform/gfx/graphics.h"

namespace lumo {

struct FXBlurKernel {
  std::uint8_t Size = 0;  // the half-width in use, 1..49
  float Weights[101] = {};  // index j + 50 for j in -50..50
  float& W(int j) { return Weights[j + 50]; }
  float W(int j) const { return Weights[j + 50]; }
};

class EBlurError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void BuildBlurKernel(FXBlurKernel& Kernel, double Radius, double MaxData, double DataGranularity);
int ClampChannel(int Lower, int Upper, double X);
// Blurs HighIndex + 1 triples of Line in place; Work holds at least as many triples.
void BlurPixelLine(std::uint8_t* Line, int HighIndex, const FXBlurKernel& Kernel, std::uint8_t* Work);
// Raises EBlurError "GaussianBlur only works for 24-bit bitmaps" for any other bitmap.
void GaussianBlur(gfx::TBitmap& Bitmap, double Radius);
// The same result, line by line with BlurPixelLine in one thread: the definition the fast path is
// held to, byte for byte.
void GaussianBlurReference(gfx::TBitmap& Bitmap, double Radius);
// The widest vectors the fast path may use where the processor has them: 512-bit, 256-bit
// integers, or the double sums only. For tests and the benchmark; every choice gives the same bytes.
enum class FXBlurVectors { Widest, Integers256, Doubles };
void SetBlurVectors(FXBlurVectors Limit);
// Shrinks by Factor (at least 1; the copy at least 4 x 4), blurs, and stretches back.
void BlurBitmapScaled(gfx::TBitmap& Bitmap, int Factor, bool UseGdiPlus, double Radius);
// The entry point the blur backdrop calls; the same as BlurBitmapScaled.
void BlurBitmap(gfx::TBitmap& Bitmap, int Factor, bool UseGdiPlus, double Radius);

}  // namespace lumo
