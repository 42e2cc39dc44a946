// Writes small animated GIFs for tests.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <vector>

namespace testgfx {

struct TGifFrame {
  int left, width, colour, delay, disposal;  // colour: 1 red, 2 green, 3 blue; delay in 1/100 s
};

// A GIF of 4 x 2 (colours black, red, green, blue) with the given frames, each 2 pixels high.
inline std::vector<std::uint8_t> WriteGif(const std::vector<TGifFrame>& frames) {
  std::vector<std::uint8_t> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* b, int n) {
    auto* o = static_cast<std::vector<std::uint8_t>*>(g->UserData);
    o->insert(o->end(), b, b + n);
    return n;
  }, &err);
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, 4, 2, 8, 0, map);
  for (const TGifFrame& f : frames) {
    GraphicsControlBlock gcb{f.disposal, false, f.delay, NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    size_t n = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    EGifPutImageDesc(gif, f.left, 0, f.width, 2, false, nullptr);
    std::vector<GifPixelType> row(size_t(f.width), static_cast<GifPixelType>(f.colour));
    for (int y = 0; y < 2; ++y) EGifPutLine(gif, row.data(), f.width);
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

// Red left half (kept), green right half (restored to background after), blue left pixel, with
// delays 10, 20, 30 (hundredths).
inline std::vector<std::uint8_t> ThreeFrameGif() {
  return WriteGif({{0, 2, 1, 10, DISPOSE_DO_NOT}, {2, 2, 2, 20, DISPOSE_BACKGROUND}, {0, 1, 3, 30, DISPOSE_DO_NOT}});
}

}  // namespace testgfx
