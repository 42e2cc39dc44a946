// COM for the Windows layers: a reference holder, COM on the calling thread for a call's length,
// and the Windows Imaging Component's factory and PNG encoder.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sys {

// Holds one reference of a COM object and releases it.
template <class T>
class TComRef {
 public:
  TComRef() = default;
  TComRef(const TComRef&) = delete;
  TComRef& operator=(const TComRef&) = delete;
  ~TComRef() {
    if (FPtr) FPtr->Release();
  }
  T** Put() { return &FPtr; }
  T* operator->() const { return FPtr; }
  T* Get() const { return FPtr; }

 private:
  T* FPtr = nullptr;
};

// COM on the calling thread for the call's length (whatever apartment the thread already has).
class TComScope {
 public:
  TComScope() : FInit(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~TComScope() {
    if (FInit) CoUninitialize();
  }
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;

 private:
  bool FInit;
};

// The imaging component's factory; false when the system gives none.
bool CreateWicFactory(TComRef<IWICImagingFactory>& f);
// A picture encoded as PNG in the pixel format given (32-bit BGRA keeps the alpha, 24-bit BGR has
// none); false when it cannot be, or when the file would be larger than maxBytes.
bool EncodePng(IWICImagingFactory* f, IWICBitmapSource* source, WICPixelFormatGUID format,
               std::vector<std::uint8_t>& png, std::size_t maxBytes);

}  // namespace sys
