// Icons of files on Windows: an executable's own icon resources as the shell extracts them, icon
// files and images decoded by the Windows Imaging Component, every result encoded as PNG by it.
// Windows has no icon themes and no desktop entries: those lookups find nothing here.
#include "platform/sys/fileicon.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/sys/strings.h"
#include "platform/sys/windows/com.h"
#include "platform/sys/windows/wide.h"

namespace sys {

namespace {

// The largest file any of these decoders is given.
constexpr std::size_t kMostBytes = 16u << 20;

// The largest picture of an encoded file (an icon's largest size), as PNG.
bool DecodeToPng(const TBytes& bytes, TBytes& png) {
  if (bytes.empty() || bytes.size() > kMostBytes) return false;
  TComScope com;
  TComRef<IWICImagingFactory> f;
  if (!CreateWicFactory(f)) return false;
  TComRef<IStream> stream;
  stream.Put()[0] = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
  TComRef<IWICBitmapDecoder> decoder;
  UINT frames = 0;
  if (!stream.Get() ||
      FAILED(f->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.Put())) ||
      FAILED(decoder->GetFrameCount(&frames)) || frames == 0)
    return false;
  UINT best = 0, bestArea = 0;
  for (UINT i = 0; i < frames && i < 256; ++i) {
    TComRef<IWICBitmapFrameDecode> frame;
    UINT w = 0, h = 0;
    if (SUCCEEDED(decoder->GetFrame(i, frame.Put())) && SUCCEEDED(frame->GetSize(&w, &h)) && w * h > bestArea) {
      best = i;
      bestArea = w * h;
    }
  }
  TComRef<IWICBitmapFrameDecode> frame;
  return bestArea > 0 && SUCCEEDED(decoder->GetFrame(best, frame.Put())) &&
         EncodePng(f.Get(), frame.Get(), GUID_WICPixelFormat32bppBGRA, png, kMostBytes);
}

bool ReadFile(const std::string& path, TBytes& out) {
  std::ifstream in(std::filesystem::path(Widen(path)), std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0 || static_cast<std::uint64_t>(size) > kMostBytes) return false;
  in.seekg(0);
  out.resize(static_cast<size_t>(size));
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && SameTextAscii(std::string_view(s).substr(s.size() - n), suffix);
}

}  // namespace

bool AssociatedIconPng(const std::string& file, int index, TBytes& png) {
  if (file.empty()) return false;
  TComScope com;
  // The shell's own extraction, at the size the rows show icons at; a negative index names the
  // icon group's resource id.
  HICON icon = nullptr;
  if (FAILED(SHDefExtractIconW(Widen(file).c_str(), index, 0, &icon, nullptr, MAKELONG(48, 16))) || !icon) return false;
  TComRef<IWICImagingFactory> f;
  TComRef<IWICBitmap> bitmap;
  const bool ok = CreateWicFactory(f) && SUCCEEDED(f->CreateBitmapFromHICON(icon, bitmap.Put())) &&
                  EncodePng(f.Get(), bitmap.Get(), GUID_WICPixelFormat32bppBGRA, png, kMostBytes);
  DestroyIcon(icon);
  return ok;
}

std::string FindThemeIcon(const std::string& name, int, int) {
  // Only a path of a file that is there: icon names mean nothing without a theme.
  if (name.size() < 3 || !(name[1] == ':' || (name[0] == '\\' && name[1] == '\\'))) return {};
  const DWORD a = GetFileAttributesW(Widen(name).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) ? name : std::string();
}

std::string CurrentIconTheme() { return {}; }
void SetDisplayIconThemeSource(std::function<std::string()>) {}
std::string DesktopEntryIcon(const std::string&) { return {}; }
TDesktopEntry FindDesktopEntry(const std::string&, const std::vector<std::string>&) { return {}; }

bool IconImageToPng(const TBytes& image, TBytes& png) {
  if (image.size() < 40 || image.size() > kMostBytes) return false;
  if (image.size() >= 8 && std::memcmp(image.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return DecodeToPng(image, png);
  // A bitmap with its mask, as icon resources hold them: given to the icon decoder as a file of
  // one image (its header, one entry, the image).
  TBytes file(22);
  auto put16 = [&](size_t at, std::uint16_t v) {
    file[at] = static_cast<std::uint8_t>(v);
    file[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](size_t at, std::uint32_t v) {
    put16(at, static_cast<std::uint16_t>(v));
    put16(at + 2, static_cast<std::uint16_t>(v >> 16));
  };
  const std::int32_t width = static_cast<std::int32_t>(image[4] | image[5] << 8 | image[6] << 16 | image[7] << 24);
  const std::int32_t height2 = static_cast<std::int32_t>(image[8] | image[9] << 8 | image[10] << 16 | image[11] << 24);
  if (width <= 0 || width > 256 || height2 <= 0 || height2 > 512) return false;
  put16(2, 1);  // an icon
  put16(4, 1);  // one image
  file[6] = static_cast<std::uint8_t>(width == 256 ? 0 : width);
  file[7] = static_cast<std::uint8_t>(height2 / 2 == 256 ? 0 : height2 / 2);
  put16(10, 1);
  put16(12, static_cast<std::uint16_t>(image[14] | image[15] << 8));  // bits per pixel
  put32(14, static_cast<std::uint32_t>(image.size()));
  put32(18, 22);
  file.insert(file.end(), image.begin(), image.end());
  return DecodeToPng(file, png);
}

bool IconFileToPng(const TBytes& icoFile, TBytes& png) { return DecodeToPng(icoFile, png); }

bool ImageFileToPng(const std::string& path, TBytes& png) {
  // SVG has no decoder in the imaging component: such icons are not shown.
  if (!EndsWith(path, ".png") && !EndsWith(path, ".ico")) return false;
  TBytes bytes;
  return ReadFile(path, bytes) && DecodeToPng(bytes, png);
}

}  // namespace sys
