// The installed fonts as DirectWrite lists them (the system's font collection).
#include "platform/gfx/graphics.h"

#include <windows.h>
#include <dwrite.h>

#include <algorithm>
#include <set>

#include "platform/sys/windows/wide.h"

namespace gfx {

namespace {
template <class T>
struct TRelease {
  T* p = nullptr;
  ~TRelease() {
    if (p) p->Release();
  }
};

// A family's name in US English, else in the first language it is named in.
std::string FamilyName(IDWriteFontFamily* family) {
  TRelease<IDWriteLocalizedStrings> names;
  if (FAILED(family->GetFamilyNames(&names.p)) || names.p->GetCount() == 0) return {};
  UINT32 index = 0;
  BOOL exists = FALSE;
  if (FAILED(names.p->FindLocaleName(L"en-us", &index, &exists)) || !exists) index = 0;
  UINT32 length = 0;
  if (FAILED(names.p->GetStringLength(index, &length))) return {};
  std::wstring name(length + 1, L'\0');
  if (FAILED(names.p->GetString(index, name.data(), length + 1))) return {};
  name.resize(length);
  return sys::Narrow(name);
}
}  // namespace

std::vector<std::string> InstalledFontFamilies() {
  std::set<std::string> out;
  TRelease<IDWriteFactory> factory;
  TRelease<IDWriteFontCollection> fonts;
  if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                 reinterpret_cast<IUnknown**>(&factory.p))) ||
      FAILED(factory.p->GetSystemFontCollection(&fonts.p, FALSE)))
    return {};
  for (UINT32 i = 0, n = fonts.p->GetFontFamilyCount(); i < n; ++i) {
    TRelease<IDWriteFontFamily> family;
    if (SUCCEEDED(fonts.p->GetFontFamily(i, &family.p)))
      if (std::string name = FamilyName(family.p); !name.empty()) out.insert(std::move(name));
  }
  return {out.begin(), out.end()};
}

}  // namespace gfx
