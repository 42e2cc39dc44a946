/*
 * Creates the imaging factory and encodes a bitmap source as PNG in memory, by way of a format
 * converter, a frame and a stream. The calling thread must have COM initialised first, since
 * neither function does that.
 */
#include "platform/sys/windows/com.h"

#include <shlwapi.h>

namespace sys {

bool CreateWicFactory(TComRef<IWICImagingFactory>& f) {
  return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(f.Put())));
}

bool EncodePng(IWICImagingFactory* f, IWICBitmapSource* source, WICPixelFormatGUID format,
               std::vector<std::uint8_t>& png, std::size_t maxBytes) {
  TComRef<IWICFormatConverter> converted;
  if (!f || FAILED(f->CreateFormatConverter(converted.Put())) ||
      FAILED(converted->Initialize(source, format, WICBitmapDitherTypeNone, nullptr, 0, WICBitmapPaletteTypeCustom)))
    return false;
  TComRef<IStream> stream;
  *stream.Put() = SHCreateMemStream(nullptr, 0);
  TComRef<IWICBitmapEncoder> encoder;
  TComRef<IWICBitmapFrameEncode> frame;
  UINT w = 0, h = 0;
  // The order matters: the frame is initialised before its size and format are set, and committed
  // before the encoder, which then finishes the file.
  if (!stream.Get() || FAILED(f->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Put())) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(frame.Put(), nullptr)) || FAILED(frame->Initialize(nullptr)) ||
      FAILED(converted->GetSize(&w, &h)) || w == 0 || h == 0 || FAILED(frame->SetSize(w, h)) ||
      FAILED(frame->SetPixelFormat(&format)) || FAILED(frame->WriteSource(converted.Get(), nullptr)) ||
      FAILED(frame->Commit()) || FAILED(encoder->Commit()))
    return false;
  STATSTG st{};
  // Checked before the resize, so a picture over the limit leaves png as it was.
  if (FAILED(stream->Stat(&st, STATFLAG_NONAME)) || st.cbSize.QuadPart > maxBytes) return false;
  png.resize(static_cast<size_t>(st.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  ULONG read = 0;
  // Encoding leaves the stream position past the written data; without the rewind the read would
  // come up short and fail the count.
  return SUCCEEDED(stream->Seek(zero, STREAM_SEEK_SET, nullptr)) &&
         SUCCEEDED(stream->Read(png.data(), static_cast<ULONG>(png.size()), &read)) && read == png.size();
}

}  // namespace sys
