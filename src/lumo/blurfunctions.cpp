#include "lumo/blurfunctions.h"

#include <algorithm>
#include <cmath>
#include <thread>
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

namespace {

void CheckBlurFormat(const gfx::TBitmap& Bitmap) {
  if (Bitmap.PixelFormat() != gfx::TPixelFormat::pf24bit)
    throw EBlurError("GaussianBlur only works for 24-bit bitmaps");
}

// The taps of a run of outputs: tap t reads base + (taps - 1 - t) * stride. Every output value
// receives the same products in the same order (j ascending, double precision, starting from zero)
// as BlurPixelLine, so the bytes are identical; the loop over the outputs vectorises.
// Wider vectors where the processor has them (resolved at load time; ThreadSanitizer's runtime
// cannot run such resolvers, so its builds keep the baseline).
#if defined(__SANITIZE_THREAD__)
#define MIXER_VECTOR_CLONES
#else
#define MIXER_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif

MIXER_VECTOR_CLONES void AccumulateTaps(const double* base,
                                                                                    std::ptrdiff_t stride,
                                                                                    std::uint8_t* out, int count,
                                                                                    const double* weights, int taps) {
  // A block of outputs stays in registers while all taps pass over it.
  constexpr int kBlock = 48;
  auto store = [&](int k, double x) {
    out[k] = static_cast<std::uint8_t>(x >= 255 ? 255 : x < 0 ? 0 : static_cast<int>(x));
  };
  int k0 = 0;
  for (; k0 + kBlock <= count; k0 += kBlock) {
    double a[kBlock] = {};
    for (int t = 0; t < taps; ++t) {
      const double w = weights[t];
      const double* src = base + (taps - 1 - t) * stride + k0;
      for (int i = 0; i < kBlock; ++i) a[i] += w * src[i];
    }
    for (int i = 0; i < kBlock; ++i) store(k0 + i, a[i]);
  }
  for (int k = k0; k < count; ++k) {
    double a = 0;
    for (int t = 0; t < taps; ++t) a += weights[t] * base[(taps - 1 - t) * stride + k];
    store(k, a);
  }
}

// The same sums with the taps folded (the kernel is symmetric: one product for the two pixels at
// the same distance) and multiply-adds fused. Only for kernels whose every product and partial sum
// is exact in a double (see SumsAreExact): then neither the order nor the fusing can change a bit.
#if defined(__SANITIZE_THREAD__)
#define MIXER_FMA_CLONES
#else
#define MIXER_FMA_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif

MIXER_FMA_CLONES __attribute__((optimize("fp-contract=fast"))) void AccumulateFolded(
    const double* base, std::ptrdiff_t stride, std::uint8_t* out, int count, const double* weights, int taps) {
  constexpr int kBlock = 48;
  const int half = taps / 2;
  auto store = [&](int k, double x) {
    out[k] = static_cast<std::uint8_t>(x >= 255 ? 255 : x < 0 ? 0 : static_cast<int>(x));
  };
  int k0 = 0;
  for (; k0 + kBlock <= count; k0 += kBlock) {
    double a[kBlock];
    const double wc = weights[half];
    const double* c = base + half * stride + k0;
    for (int i = 0; i < kBlock; ++i) a[i] = wc * c[i];
    for (int t = 0; t < half; ++t) {
      const double w = weights[t];
      const double* p = base + (taps - 1 - t) * stride + k0;
      const double* q = base + t * stride + k0;
      for (int i = 0; i < kBlock; ++i) a[i] += w * (p[i] + q[i]);
    }
    for (int i = 0; i < kBlock; ++i) store(k0 + i, a[i]);
  }
  for (int k = k0; k < count; ++k) {
    double a = weights[half] * base[half * stride + k];
    for (int t = 0; t < half; ++t) a += weights[t] * (base[(taps - 1 - t) * stride + k] + base[t * stride + k]);
    store(k, a);
  }
}

// Every weight is a float, so a multiple of 2^(e - 24) for its exponent e; a pixel, or two added,
// is an integer below 2^9. When all values stay within 53 bits of the smallest of those steps,
// every product and every partial sum of a blurred value is exact. The kernel must be symmetric
// for the folding.
bool SumsAreExact(const std::vector<double>& w) {
  int lowest = 0;
  for (double x : w) {
    if (x < 0 || !std::isfinite(x)) return false;
    if (x == 0) continue;
    int e;
    std::frexp(x, &e);
    lowest = std::min(lowest, e - 24);
  }
  double sum = 0;
  for (double x : w) sum += x;
  if (!(sum < 2)) return false;  // partial sums below 255 * 2 < 2^9
  for (size_t i = 0; i < w.size(); ++i)
    if (w[i] != w[w.size() - 1 - i]) return false;
  return 9 - lowest <= 53;
}

std::vector<double> TapWeights(const FXBlurKernel& k) {
  std::vector<double> w;
  for (int j = -k.Size; j <= k.Size; ++j) w.push_back(static_cast<double>(k.W(j)));
  return w;
}

// Runs body(first, last) over [0, n) split between the cores when the work is large enough.
template <class F>
void Parallel(int n, long long work, F body) {
  int threads = static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
  if (work < (1 << 16) || threads == 1 || n < 2) {
    body(0, n);
    return;
  }
  threads = std::min(threads, n);
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(body, n * t / threads, n * (t + 1) / threads);
  body(0, n / threads);
  for (auto& th : pool) th.join();
}

}  // namespace

namespace {
// A radius that is not a positive number gives no blur (its weights would not be numbers).
bool NoBlur(double Radius) { return !(Radius > 0) || !std::isfinite(Radius); }
}  // namespace

void GaussianBlur(gfx::TBitmap& Bitmap, double Radius) {
  CheckBlurFormat(Bitmap);
  if (NoBlur(Radius)) return;
  FXBlurKernel k;
  BuildBlurKernel(k, Radius, 255, 1);
  const int w = Bitmap.Width(), h = Bitmap.Height(), size = k.Size, taps = 2 * size + 1;
  if (w == 0 || h == 0) return;
  const std::vector<double> weights = TapWeights(k);
  // The folded, fused sums where they give the same bytes; the plain ones otherwise.
  const auto accumulate = SumsAreExact(weights) ? AccumulateFolded : AccumulateTaps;
  std::vector<std::uint8_t*> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = Bitmap.ScanLine(y);
  const long long work = static_cast<long long>(w) * h * taps;
  // Rows: each padded with its end pixels repeated, as doubles; written back in place.
  Parallel(h, work, [&](int first, int last) {
    std::vector<double> padded(static_cast<size_t>(w + 2 * size) * 3);
    for (int y = first; y < last; ++y) {
      const std::uint8_t* row = rows[size_t(y)];
      for (int p = 0; p < w + 2 * size; ++p) {
        const std::uint8_t* from = row + std::clamp(p - size, 0, w - 1) * 3;
        for (int c = 0; c < 3; ++c) padded[size_t(p) * 3 + c] = from[c];
      }
      accumulate(padded.data(), 3, rows[size_t(y)], w * 3, weights.data(), taps);
    }
  });
  // Columns: a block of 16 neighbouring columns (one cache line of each row) at a time, padded
  // with the first and last rows repeated; the outputs of one row of the block share the taps.
  constexpr int kCols = 16, kWidth = kCols * 3;
  Parallel((w + kCols - 1) / kCols, work, [&](int firstBlock, int lastBlock) {
    std::vector<double> block(static_cast<size_t>(h + 2 * size) * kWidth);
    for (int b = firstBlock; b < lastBlock; ++b) {
      const int x0 = b * kCols, n = std::min(kCols, w - x0) * 3;
      for (int p = 0; p < h + 2 * size; ++p) {
        const std::uint8_t* from = rows[size_t(std::clamp(p - size, 0, h - 1))] + x0 * 3;
        double* to = &block[size_t(p) * kWidth];
        for (int i = 0; i < n; ++i) to[i] = from[i];
      }
      for (int y = 0; y < h; ++y)
        accumulate(&block[size_t(y) * kWidth], kWidth, rows[size_t(y)] + x0 * 3, n, weights.data(), taps);
    }
  });
}

void GaussianBlurReference(gfx::TBitmap& Bitmap, double Radius) {
  CheckBlurFormat(Bitmap);
  if (NoBlur(Radius)) return;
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
