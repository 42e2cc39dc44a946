// The installed fonts as DirectWrite lists them (the system's font collection).
#include "platform/gfx/graphics.h"

#include <windows.h>
#include <dwrite.h>

#include <algorithm>
#include <set>

#include "platform/sys/windows/com.h"
#include "platform/sys/windows/wide.h"

namespace gfx {

namespace {
// A family's name in US English, else in the first language it is named in.
std::string FamilyName(IDWriteFontFamily* family) {
  sys::TComRef<IDWriteLocalizedStrings> names;
  if (FAILED(family->GetFamilyNames(names.Put())) || names->GetCount() == 0) return {};
  UINT32 index = 0;
  BOOL exists = FALSE;
  // A missing locale is not an error: the call succeeds and clears exists, so both are checked.
  // Index 0 then holds the first listed name, which exists because an empty list has already
  // returned.
  if (FAILED(names->FindLocaleName(L"en-us", &index, &exists)) || !exists) index = 0;
  UINT32 length = 0;
  if (FAILED(names->GetStringLength(index, &length))) return {};
  // GetStringLength leaves out the terminating null, but GetString needs room for it. "Arial"
  // gives length 5, a buffer of 6, and a resize back to 5 so the null does not end up in the name.
  std::wstring name(length + 1, L'\0');
  if (FAILED(names->GetString(index, name.data(), length + 1))) return {};
  name.resize(length);
  return sys::Narrow(name);
}
}  // namespace

std::vector<std::string> InstalledFontFamilies() {
  // The set drops names that occur twice and leaves the result sorted by byte value, so capitals
  // come before small letters.
  std::set<std::string> out;
  sys::TComRef<IDWriteFactory> factory;
  sys::TComRef<IDWriteFontCollection> fonts;
  if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                 reinterpret_cast<IUnknown**>(factory.Put()))) ||
      FAILED(factory->GetSystemFontCollection(fonts.Put(), FALSE)))
    return {};
  for (UINT32 i = 0, n = fonts->GetFontFamilyCount(); i < n; ++i) {
    sys::TComRef<IDWriteFontFamily> family;
    if (SUCCEEDED(fonts->GetFontFamily(i, family.Put())))
      if (std::string name = FamilyName(family.Get()); !name.empty()) out.insert(std::move(name));
  }
  return {out.begin(), out.end()};
}

}  // namespace gfx
