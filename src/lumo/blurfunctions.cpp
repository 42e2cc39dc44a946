#include "lumo/blurfunctions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lumo/graphics.h"

namespace lumo {

void BuildBlurKernel(FXBlurKernel& K, double Radius, double MaxData, double DataGranularity) {
  for (int j = -50; j <= 50; ++j) {
    double x = j / Radius;
    K.W(j) = static_cast<float>(std::exp(-x * x / 2));
  }
  double sum = 0;
  for (int j = -50; j <= 50; ++j) sum += K.W(j);
  for (int j = -50; j <= 50; ++j) K.W(j) = static_cast<float>(K.W(j) / sum);
  // Drop the tails whose weight stays under the threshold, and the pair that crosses it.
  double threshold = DataGranularity / (2 * MaxData), t = 0;
  int size = 50;
  while (t < threshold && size > 1) {
    t += 2.0 * K.W(size);
    --size;
  }
  K.Size = static_cast<std::uint8_t>(size);
  sum = 0;
  for (int j = -size; j <= size; ++j) sum += K.W(j);
  for (int j = -size; j <= size; ++j) K.W(j) = static_cast<float>(K.W(j) / sum);
  K.W(0) = static_cast<float>(K.W(0) + 0.000001);  // a uniform 255 stays 255
}

int ClampChannel(int Lower, int Upper, double X) {
  if (X >= Upper) return Upper;
  if (X < Lower) return Lower;
  return static_cast<int>(X);  // truncated toward zero
}

void BlurPixelLine(std::uint8_t* Line, int HighIndex, const FXBlurKernel& K, std::uint8_t* Work) {
  const int size = K.Size;
  for (int i = 0; i <= HighIndex; ++i)
    for (int ch = 0; ch < 3; ++ch) {
      double s = 0;
      for (int j = -size; j <= size; ++j) {
        int k = std::clamp(i - j, 0, HighIndex);
        s += static_cast<double>(K.W(j)) * Line[k * 3 + ch];
      }
      Work[i * 3 + ch] = static_cast<std::uint8_t>(ClampChannel(0, 255, s));
    }
  std::copy(Work, Work + (HighIndex + 1) * 3, Line);
}

void GaussianBlur(gfx::TBitmap& Bitmap, double Radius) {
  if (Bitmap.PixelFormat() != gfx::TPixelFormat::pf24bit)
    throw EBlurError("GaussianBlur only works for 24-bit bitmaps");
  FXBlurKernel k;
  BuildBlurKernel(k, Radius, 255, 1);
  const int w = Bitmap.Width(), h = Bitmap.Height();
  if (w == 0 || h == 0) return;
  std::vector<std::uint8_t*> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = Bitmap.ScanLine(y);
  std::vector<std::uint8_t> work(size_t(std::max(w, h)) * 3, 0), column(size_t(h) * 3);
  for (int y = 0; y < h; ++y) BlurPixelLine(rows[size_t(y)], w - 1, k, work.data());
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) std::copy(rows[size_t(y)] + x * 3, rows[size_t(y)] + x * 3 + 3, &column[size_t(y) * 3]);
    BlurPixelLine(column.data(), h - 1, k, work.data());
    for (int y = 0; y < h; ++y) std::copy(&column[size_t(y) * 3], &column[size_t(y) * 3] + 3, rows[size_t(y)] + x * 3);
  }
}

void BlurBitmapScaled(gfx::TBitmap& Bitmap, int Factor, bool UseGdiPlus, double Radius) {
  int f = std::max(Factor, 1);
  gfx::TBitmap small;
  small.SetPixelFormat(gfx::TPixelFormat::pf24bit);
  small.SetSize(std::max(Bitmap.Width() / f, 4), std::max(Bitmap.Height() / f, 4));
  TRect shrunk{0, 0, small.Width(), small.Height()};
  if (UseGdiPlus) DrawBitmapOpacity(small.Canvas(), shrunk, Bitmap, 255, false, true);
  else small.Canvas()->StretchDraw(shrunk, &Bitmap);
  GaussianBlur(small, Radius);
  DrawBitmapOpacity(Bitmap.Canvas(), {0, 0, Bitmap.Width(), Bitmap.Height()}, small, 255, false, true);
}

void BlurBitmap(gfx::TBitmap& Bitmap, int Factor, bool UseGdiPlus, double Radius) {
  BlurBitmapScaled(Bitmap, Factor, UseGdiPlus, Radius);
}

}  // namespace lumo
