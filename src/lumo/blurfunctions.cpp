#include "lumo/blurfunctions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
// cannot run such resolvers, and Windows executables have no load-time resolvers: those builds
// keep the baseline).
#if defined(__SANITIZE_THREAD__) || defined(_WIN32)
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
#if defined(__SANITIZE_THREAD__) || defined(_WIN32)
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

// The integer form of an exact kernel: every weight is a float, so w = W / 2^Shift for an integer
// W. Where every W is below 2^30 it splits into two 15-bit halves, and a blurred value
// floor(sum W p / 2^Shift) is floor((sum High p + (sum Low p >> 15)) / 2^(Shift - 15)), every sum
// fitting 32 bits: the same bytes as the exact double sums, from 16-bit products.
struct IntegerKernel {
  int Taps = 0, Shift = 0;
  std::vector<std::int64_t> Whole;
  std::vector<std::int32_t> High, Low;
};

bool MakeIntegerKernel(const std::vector<double>& w, IntegerKernel& k) {
  if (!SumsAreExact(w)) return false;
  int lowest = 0;
  for (double x : w)
    if (x > 0) {
      int e;
      std::frexp(x, &e);
      lowest = std::min(lowest, e - 24);
    }
  k.Taps = static_cast<int>(w.size());
  k.Shift = -lowest;
  if (k.Shift < 15 || k.Shift > 62) return false;
  std::int64_t high = 0, low = 0;
  for (double x : w) {
    const double whole = std::ldexp(x, k.Shift);
    if (whole != std::floor(whole) || whole >= double(1 << 30)) return false;
    const auto v = static_cast<std::int64_t>(whole);
    k.Whole.push_back(v);
    k.High.push_back(static_cast<std::int32_t>(v >> 15));
    k.Low.push_back(static_cast<std::int32_t>(v & 0x7fff));
    high += 255 * (v >> 15);
    low += 255 * (v & 0x7fff);
  }
  return high + (low >> 15) < (std::int64_t(1) << 31) && low < (std::int64_t(1) << 31);
}

// One blurred value from its taps' pixels: src[t][k] for t in [0, Taps).
inline int ExactValue(const IntegerKernel& ik, const std::int16_t* const* src, int k) {
  std::int64_t s = 0;
  for (int t = 0; t < ik.Taps; ++t) s += ik.Whole[size_t(t)] * src[t][k];
  return static_cast<int>(std::min<std::int64_t>(255, s >> ik.Shift));
}

std::atomic<FXBlurVectors> VectorLimit{FXBlurVectors::Widest};

bool HasVectorIntegers() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has && VectorLimit.load(std::memory_order_relaxed) != FXBlurVectors::Doubles;
#else
  return false;
#endif
}

#if defined(__x86_64__)
// The weights' halves two terms to a 32-bit lane, as a multiply-add of 16-bit pairs takes them.
// The terms: the folded pairs of taps, the centre, and a zero-weighted copy of the centre to make
// them even; their count is returned.
int PairedWeights(const IntegerKernel& ik, std::int32_t* wh, std::int32_t* wl) {
  const int half = ik.Taps / 2, terms = (half + 2) & ~1;
  auto weight = [&](const std::vector<std::int32_t>& v, int term) {
    return term < half ? v[size_t(term)] : term == half ? v[size_t(half)] : 0;
  };
  for (int i = 0; i < terms; i += 2) {
    wh[i / 2] = (weight(ik.High, i) & 0xffff) | (weight(ik.High, i + 1) << 16);
    wl[i / 2] = (weight(ik.Low, i) & 0xffff) | (weight(ik.Low, i + 1) << 16);
  }
  return terms;
}

// Term i of the sums at k: the pixels of the two taps i from the ends added, or the centre's alone.
__attribute__((target("avx2"), always_inline)) inline __m256i FoldedTerm(const std::int16_t* const* src, int taps,
                                                                         int i, int k) {
  const int half = taps / 2;
  if (i >= half) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[half] + k));
  return _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[i] + k)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[taps - 1 - i] + k)));
}

// Thirty-two values at a time, in two registers: the taps folded in pairs at the same distance,
// two folded taps per multiply-add (pmaddwd), the high and low halves summed apart. Unpacking and
// packing both work within 128-bit lanes, so the values come out in order. The rest one by one.
template <class Out>
__attribute__((target("avx2"))) void AccumulateExactAvx2(const IntegerKernel& ik, const std::int16_t* const* src,
                                                         int count, Out* out) {
  const int taps = ik.Taps;
  std::int32_t wh[64], wl[64];
  const int terms = PairedWeights(ik, wh, wl);
  const __m128i shift = _mm_cvtsi32_si128(ik.Shift - 15);
  // The sums of 16 values from their high and low halves' partial sums.
  auto finish = [&](__m256i h0, __m256i h1, __m256i l0, __m256i l1, int at) __attribute__((target("avx2"))) {
    const __m256i v0 = _mm256_sra_epi32(_mm256_add_epi32(h0, _mm256_srli_epi32(l0, 15)), shift);
    const __m256i v1 = _mm256_sra_epi32(_mm256_add_epi32(h1, _mm256_srli_epi32(l1, 15)), shift);
    const __m256i v = _mm256_min_epi16(_mm256_packs_epi32(v0, v1), _mm256_set1_epi16(255));
    if constexpr (sizeof(Out) == 2) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), v);
    } else {
      const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm256_castsi256_si128(bytes));
    }
  };
  int k = 0;
  // The two registers share each pair of weights.
  for (; k + 32 <= count; k += 32) {
    __m256i h0 = _mm256_setzero_si256(), h1 = h0, l0 = h0, l1 = h0, h2 = h0, h3 = h0, l2 = h0, l3 = h0;
    for (int i = 0; i < terms; i += 2) {
      const __m256i whv = _mm256_set1_epi32(wh[i / 2]), wlv = _mm256_set1_epi32(wl[i / 2]);
      const __m256i a = FoldedTerm(src, taps, i, k), b = FoldedTerm(src, taps, i + 1, k);
      const __m256i c = FoldedTerm(src, taps, i, k + 16), d = FoldedTerm(src, taps, i + 1, k + 16);
      const __m256i lo = _mm256_unpacklo_epi16(a, b), hi = _mm256_unpackhi_epi16(a, b);
      const __m256i lo2 = _mm256_unpacklo_epi16(c, d), hi2 = _mm256_unpackhi_epi16(c, d);
      h0 = _mm256_add_epi32(h0, _mm256_madd_epi16(lo, whv));
      h1 = _mm256_add_epi32(h1, _mm256_madd_epi16(hi, whv));
      l0 = _mm256_add_epi32(l0, _mm256_madd_epi16(lo, wlv));
      l1 = _mm256_add_epi32(l1, _mm256_madd_epi16(hi, wlv));
      h2 = _mm256_add_epi32(h2, _mm256_madd_epi16(lo2, whv));
      h3 = _mm256_add_epi32(h3, _mm256_madd_epi16(hi2, whv));
      l2 = _mm256_add_epi32(l2, _mm256_madd_epi16(lo2, wlv));
      l3 = _mm256_add_epi32(l3, _mm256_madd_epi16(hi2, wlv));
    }
    finish(h0, h1, l0, l1, k);
    finish(h2, h3, l2, l3, k + 16);
  }
  for (; k < count; ++k) out[k] = static_cast<Out>(ExactValue(ik, src, k));
}

#define MIXER_AVX512 __attribute__((target("avx512f,avx512bw,avx512vnni")))
// GCC 12's 512-bit headers start registers from an undefined value on purpose (GCC bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

MIXER_AVX512 __attribute__((always_inline)) inline __m512i FoldedTerm512(const std::int16_t* const* src, int taps,
                                                                        int i, int k) {
  const int half = taps / 2;
  if (i >= half) return _mm512_loadu_si512(src[half] + k);
  return _mm512_add_epi16(_mm512_loadu_si512(src[i] + k), _mm512_loadu_si512(src[taps - 1 - i] + k));
}

// The same with 32 values to a register, where the processor has 512-bit integer vectors and the
// fused multiply-add of 16-bit pairs into 32-bit sums (VNNI).
template <class Out>
MIXER_AVX512 void AccumulateExactAvx512(const IntegerKernel& ik, const std::int16_t* const* src, int count, Out* out) {
  const int taps = ik.Taps;
  std::int32_t wh[64], wl[64];
  const int terms = PairedWeights(ik, wh, wl);
  const __m128i shift = _mm_cvtsi32_si128(ik.Shift - 15);
  int k = 0;
  for (; k + 32 <= count; k += 32) {
    __m512i h0 = _mm512_setzero_si512(), h1 = h0, l0 = h0, l1 = h0;
    for (int i = 0; i < terms; i += 2) {
      const __m512i a = FoldedTerm512(src, taps, i, k), b = FoldedTerm512(src, taps, i + 1, k);
      const __m512i lo = _mm512_unpacklo_epi16(a, b), hi = _mm512_unpackhi_epi16(a, b);
      const __m512i whv = _mm512_set1_epi32(wh[i / 2]), wlv = _mm512_set1_epi32(wl[i / 2]);
      h0 = _mm512_dpwssd_epi32(h0, lo, whv);
      h1 = _mm512_dpwssd_epi32(h1, hi, whv);
      l0 = _mm512_dpwssd_epi32(l0, lo, wlv);
      l1 = _mm512_dpwssd_epi32(l1, hi, wlv);
    }
    const __m512i v0 = _mm512_sra_epi32(_mm512_add_epi32(h0, _mm512_srli_epi32(l0, 15)), shift);
    const __m512i v1 = _mm512_sra_epi32(_mm512_add_epi32(h1, _mm512_srli_epi32(l1, 15)), shift);
    const __m512i v = _mm512_min_epi16(_mm512_packs_epi32(v0, v1), _mm512_set1_epi16(255));
    if constexpr (sizeof(Out) == 2)
      _mm512_storeu_si512(out + k, v);
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm512_cvtepi16_epi8(v));
  }
  for (; k < count; ++k) out[k] = static_cast<Out>(ExactValue(ik, src, k));
}
#pragma GCC diagnostic pop
#undef MIXER_AVX512
#endif

bool Has512() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vnni");
  return has && VectorLimit.load(std::memory_order_relaxed) == FXBlurVectors::Widest;
#else
  return false;
#endif
}

template <class Out>
void AccumulateExact(const IntegerKernel& ik, const std::int16_t* const* src, int count, Out* out) {
#if defined(__x86_64__)
  if (Has512()) return AccumulateExactAvx512(ik, src, count, out);
  if (HasVectorIntegers()) return AccumulateExactAvx2(ik, src, count, out);
#endif
  for (int k = 0; k < count; ++k) out[k] = static_cast<Out>(ExactValue(ik, src, k));
}


// Runs body(first, last) over [0, n) split between the cores when the work is large enough.
// Part t of parts covers [n * t / parts, n * (t + 1) / parts).
int ParallelParts(int n, long long work) {
  const int threads = static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
  if (work < (1 << 16) || threads == 1 || n < 2) return 1;
  return std::min(threads, n);
}

template <class F>
void Parallel(int n, long long work, F body) {
  const int threads = ParallelParts(n, work);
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

namespace {
#if defined(__x86_64__)
__attribute__((target("avx2"))) void WidenAvx2(const std::uint8_t* from, std::int16_t* to, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i))));
  for (; i < n; ++i) to[i] = from[i];
}
#endif

void Widen(const std::uint8_t* from, std::int16_t* to, int n) {
#if defined(__x86_64__)
  if (HasVectorIntegers()) return WidenAvx2(from, to, n);
#endif
  for (int i = 0; i < n; ++i) to[i] = from[i];
}

// Each band of rows is blurred in one sweep: a row is blurred across into a ring of 16-bit rows as
// the column sums first need it, and the band's rows are written in place from the ring. The rows
// near a boundary between bands, which the neighbouring band reads too, are copied before any band
// writes.
void BlurExactIntegers(gfx::TBitmap& Bitmap, const IntegerKernel& ik, int size) {
  const int w = Bitmap.Width(), h = Bitmap.Height(), taps = ik.Taps, n = w * 3;
  const long long work = static_cast<long long>(w) * h * taps;
  std::vector<std::uint8_t*> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = Bitmap.ScanLine(y);
  std::vector<const std::uint8_t*> source(rows.begin(), rows.end());
  std::vector<std::vector<std::uint8_t>> kept;
  // A few bands for each core, taken in turn: a core that falls behind takes fewer.
  const int threads = ParallelParts(h, work), bands = threads > 1 ? std::min(h, 4 * threads) : 1;
  for (int b = 1; b < bands; ++b)
    for (int r = std::max(0, h * b / bands - size); r < std::min(h, h * b / bands + size); ++r)
      if (source[size_t(r)] == rows[size_t(r)]) {
        kept.emplace_back(rows[size_t(r)], rows[size_t(r)] + n);
        source[size_t(r)] = kept.back().data();
      }
  std::atomic<int> nextBand{0};
  auto worker = [&] {
    std::vector<std::int16_t> padded(static_cast<size_t>(w + 2 * size) * 3);
    const auto ring = std::make_unique_for_overwrite<std::int16_t[]>(static_cast<size_t>(taps) * size_t(n));
    std::vector<const std::int16_t*> src(static_cast<size_t>(taps)), down(static_cast<size_t>(taps));
    for (int t = 0; t < taps; ++t) src[size_t(t)] = padded.data() + t * 3;
    auto across = [&](int r) {
      const std::uint8_t* row = source[size_t(r)];
      std::int16_t* to = padded.data();
      for (int p = 0; p < size; ++p, to += 3) std::copy(row, row + 3, to);
      Widen(row, to, n);
      to += n;
      for (int p = 0; p < size; ++p, to += 3) std::copy(row + n - 3, row + n, to);
      AccumulateExact(ik, src.data(), n, &ring[size_t(r % taps) * size_t(n)]);
    };
    for (int b; (b = nextBand.fetch_add(1)) < bands;) {
      const int first = h * b / bands, last = h * (b + 1) / bands;
      int ready = std::max(0, first - size);  // the next row to blur across
      for (int y = first; y < last; ++y) {
        for (; ready <= std::min(h - 1, y + size); ++ready) across(ready);
        for (int t = 0; t < taps; ++t)
          down[size_t(t)] = &ring[size_t(std::clamp(y + t - size, 0, h - 1) % taps) * size_t(n)];
        AccumulateExact(ik, down.data(), n, rows[size_t(y)]);
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (auto& th : pool) th.join();
}
}  // namespace

void GaussianBlur(gfx::TBitmap& Bitmap, double Radius) {
  CheckBlurFormat(Bitmap);
  if (NoBlur(Radius)) return;
  FXBlurKernel k;
  BuildBlurKernel(k, Radius, 255, 1);
  const int w = Bitmap.Width(), h = Bitmap.Height(), size = k.Size, taps = 2 * size + 1;
  if (w == 0 || h == 0) return;
  const std::vector<double> weights = TapWeights(k);
  IntegerKernel ik;
  if (HasVectorIntegers() && taps <= 101 && MakeIntegerKernel(weights, ik)) {
    BlurExactIntegers(Bitmap, ik, size);
    return;
  }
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

void SetBlurVectors(FXBlurVectors Limit) { VectorLimit.store(Limit); }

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
