// A timing harness of the Windows drawing facilities the canvas could stand on, side by side in
// one run: Direct2D into a WIC bitmap (software) and GDI+ into a bitmap, each drawing what a row
// of the window draws (a clear, a rectangle, an anti-aliased circle, a short text) into a 384 x 64
// premultiplied 32-bit bitmap. Prints the first drawing (the facility's start included) and the
// median of the following ones.
//   wine build/windows/bench/drawing_bench.exe [runs]
#include <windows.h>
#include <d2d1.h>
#include <dwrite.h>
#include <gdiplus.h>
#include <wincodec.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
constexpr int kWidth = 384, kHeight = 64;

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The first call's time and the median of the next runs.
void Report(const char* name, int runs, const std::function<bool()>& draw) {
  auto t0 = TClock::now();
  if (!draw()) {
    std::printf("%-28s unavailable here\n", name);
    return;
  }
  const double first = Ms(TClock::now() - t0);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    t0 = TClock::now();
    draw();
    times.push_back(Ms(TClock::now() - t0));
  }
  std::sort(times.begin(), times.end());
  std::printf("%-28s first %8.2f ms   then median %7.3f ms (p90 %7.3f) over %d\n", name, first, times[times.size() / 2],
              times[times.size() * 9 / 10], runs);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);

  {
    ID2D1Factory* factory = nullptr;
    IWICImagingFactory* wic = nullptr;
    IDWriteFactory* dwrite = nullptr;
    IWICBitmap* bitmap = nullptr;
    ID2D1RenderTarget* target = nullptr;
    ID2D1SolidColorBrush* brush = nullptr;
    IDWriteTextFormat* format = nullptr;
    bool ready = false;
    Report("Direct2D (WIC bitmap)", runs, [&] {
      if (!ready) {
        if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                                     reinterpret_cast<void**>(&factory))) ||
            FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic))) ||
            FAILED(wic->CreateBitmap(kWidth, kHeight, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, &bitmap)) ||
            FAILED(factory->CreateWicBitmapRenderTarget(
                bitmap,
                D2D1::RenderTargetProperties(D2D1_RENDER_TARGET_TYPE_SOFTWARE,
                                             D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED)),
                &target)) ||
            FAILED(target->CreateSolidColorBrush(D2D1::ColorF(0.2f, 0.4f, 0.9f, 1), &brush)) ||
            FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                       reinterpret_cast<IUnknown**>(&dwrite))) ||
            FAILED(dwrite->CreateTextFormat(L"Segoe UI", nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                            DWRITE_FONT_STRETCH_NORMAL, 14, L"en-us", &format)))
          return false;
        ready = true;
      }
      target->BeginDraw();
      target->Clear(D2D1::ColorF(0, 0, 0, 0));
      target->FillRectangle(D2D1::RectF(4, 4, 44, 60), brush);
      target->FillEllipse(D2D1::Ellipse(D2D1::Point2F(70, 32), 12, 12), brush);
      target->DrawText(L"Music Player", 12, format, D2D1::RectF(96, 20, 380, 44), brush);
      return SUCCEEDED(target->EndDraw());
    });
  }

  {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    {
      Gdiplus::Bitmap bitmap(kWidth, kHeight, PixelFormat32bppPARGB);
      // Segoe UI where it is installed (not under Wine), else a sans serif that is.
      const wchar_t* name = L"Segoe UI";
      for (const wchar_t* n : {L"Segoe UI", L"Tahoma", L"DejaVu Sans", L"Noto Sans", L"Liberation Sans"})
        if (Gdiplus::FontFamily(n).IsAvailable()) {
          name = n;
          break;
        }
      Gdiplus::FontFamily family(name);
      Gdiplus::Font font(&family, 14, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
      Gdiplus::SolidBrush brush(Gdiplus::Color(255, 51, 102, 230));
      Report("GDI+ (bitmap)", runs, [&] {
        Gdiplus::Graphics g(&bitmap);
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
        const bool ok = g.Clear(Gdiplus::Color(0, 0, 0, 0)) == Gdiplus::Ok &&
                        g.FillRectangle(&brush, 4, 4, 40, 56) == Gdiplus::Ok &&
                        g.FillEllipse(&brush, 58, 20, 24, 24) == Gdiplus::Ok &&
                        g.DrawString(L"Music Player", 12, &font, Gdiplus::PointF(96, 22), &brush) == Gdiplus::Ok;
        if (!ok) std::printf("GDI+: %d\n", static_cast<int>(g.GetLastStatus()));
        return ok;
      });
    }
    Gdiplus::GdiplusShutdown(token);
  }
  return 0;
}
