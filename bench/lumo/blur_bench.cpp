// The Gaussian blur of a 1920 x 1080 24-bit bitmap: the line-by-line reference, the fast path with
// each width of vectors, and OpenCV's GaussianBlur with the same kernel half-width on the same image
// (when OpenCV is installed).
#include <benchmark/benchmark.h>

#include <random>

#include "lumo/blurfunctions.h"

#ifdef MIXER_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = 1920, kH = 1080;

void Randomise(gfx::TBitmap& b) {
  b.SetPixelFormat(gfx::TPixelFormat::pf24bit);
  b.SetSize(kW, kH);
  std::mt19937 rng(1);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW * 3; ++x) b.ScanLine(y)[x] = static_cast<std::uint8_t>(rng());
}

void BM_Reference(benchmark::State& state) {
  gfx::TBitmap b;
  Randomise(b);
  for (auto _ : state) lumo::GaussianBlurReference(b, static_cast<double>(state.range(0)));
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

// Second argument: the widest vectors allowed (0 the widest the processor has, 1 256-bit integers,
// 2 the double sums).
void BM_Fast(benchmark::State& state) {
  gfx::TBitmap b;
  Randomise(b);
  lumo::SetBlurVectors(static_cast<lumo::FXBlurVectors>(state.range(1)));
  for (auto _ : state) lumo::GaussianBlur(b, static_cast<double>(state.range(0)));
  lumo::SetBlurVectors(lumo::FXBlurVectors::Widest);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

#ifdef MIXER_HAVE_OPENCV
void BM_OpenCV(benchmark::State& state) {
  gfx::TBitmap b;
  Randomise(b);
  cv::Mat src(kH, kW, CV_8UC3), dst;
  for (int y = 0; y < kH; ++y) std::copy(b.ScanLine(y), b.ScanLine(y) + kW * 3, src.ptr<std::uint8_t>(y));
  lumo::FXBlurKernel k;
  lumo::BuildBlurKernel(k, static_cast<double>(state.range(0)), 255, 1);
  const int taps = 2 * k.Size + 1;
  for (auto _ : state) {
    cv::GaussianBlur(src, dst, cv::Size(taps, taps), static_cast<double>(state.range(0)), 0, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  state.counters["threads"] = cv::getNumThreads();
}
BENCHMARK(BM_OpenCV)->Arg(3)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK(BM_Reference)->Arg(3)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fast)->ArgsProduct({{3, 8}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
