// The body shared by the picture decoders' fuzz targets: any bytes as a file of one format give a
// picture or EInvalidGraphic, never a crash, an unbounded allocation or a read out of bounds; a
// decoded picture renders.
#pragma once

#include <cstdint>

#include "platform/gfx/pictures.h"

template <class TPictureClass>
int FuzzPicture(const std::uint8_t* data, size_t size) {
  TPictureClass picture;
  try {
    picture.LoadFromBytes(gfx::TBytes(data, data + size));
  } catch (const gfx::EInvalidGraphic&) {
    return 0;
  }
  if (picture.Width() > 2048 || picture.Height() > 2048) return 0;  // rendering huge pictures only costs time
  gfx::TBitmap out;
  picture.RenderTo(out);
  return 0;
}
