// Writes small animated GIFs for tests, byte by byte (no codec library: the decoders under test
// read what this writes, so it must not share their code).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace testgfx {

enum TGifDispose : int { KeepFrame = 1, RestoreBackground = 2 };

struct TGifFrame {
  int left, width, colour, delay, disposal;  // colour: 1 red, 2 green, 3 blue; delay in 1/100 s
};

namespace detail {
inline void PutWord(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// LZW with two-bit pixels, every pixel a literal: a clear code after each two literals keeps the
// code width at three bits whatever a decoder's rule for widening is.
inline std::vector<std::uint8_t> Lzw(const std::vector<int>& pixels) {
  constexpr int kClear = 4, kEnd = 5, kWidth = 3;
  std::vector<std::uint8_t> bytes;
  std::uint32_t acc = 0;
  int bits = 0;
  auto put = [&](int code) {
    acc |= std::uint32_t(code) << bits;
    bits += kWidth;
    while (bits >= 8) {
      bytes.push_back(static_cast<std::uint8_t>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  };
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (i % 2 == 0) put(kClear);
    put(pixels[i]);
  }
  put(kEnd);
  if (bits > 0) bytes.push_back(static_cast<std::uint8_t>(acc & 0xFF));
  return bytes;
}
}  // namespace detail

// A GIF of 4 x 2 (colours black, red, green, blue) with the given frames, each 2 pixels high.
inline std::vector<std::uint8_t> WriteGif(const std::vector<TGifFrame>& frames) {
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  detail::PutWord(out, 4);
  detail::PutWord(out, 2);
  out.insert(out.end(), {0xF1, 0, 0});  // a global table of 4 colours, background 0, square pixels
  out.insert(out.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  for (const TGifFrame& f : frames) {
    out.insert(out.end(), {0x21, 0xF9, 4, static_cast<std::uint8_t>(f.disposal << 2)});
    detail::PutWord(out, f.delay);
    out.insert(out.end(), {0, 0});
    out.push_back(0x2C);
    detail::PutWord(out, f.left);
    detail::PutWord(out, 0);
    detail::PutWord(out, f.width);
    detail::PutWord(out, 2);
    out.push_back(0);
    out.push_back(2);  // the codes' least width: two-bit pixels
    const std::vector<std::uint8_t> data = detail::Lzw(std::vector<int>(size_t(f.width) * 2, f.colour));
    for (size_t at = 0; at < data.size(); at += 255) {
      const size_t n = std::min<size_t>(255, data.size() - at);
      out.push_back(static_cast<std::uint8_t>(n));
      out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
    }
    out.push_back(0);
  }
  out.push_back(0x3B);
  return out;
}

// Red left half (kept), green right half (restored to background after), blue left pixel, with
// delays 10, 20, 30 (hundredths).
inline std::vector<std::uint8_t> ThreeFrameGif() {
  return WriteGif({{0, 2, 1, 10, KeepFrame}, {2, 2, 2, 20, RestoreBackground}, {0, 1, 3, 30, KeepFrame}});
}

}  // namespace testgfx
