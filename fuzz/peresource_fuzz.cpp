// Any bytes as an executable, an icon file or an icon image: reading resources, version
// strings and icons never crashes, never allocates without bound and never loops.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/fileicon.h"
#include "platform/sys/peresource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  sys::TPEResources res;
  if (!res.OpenMemory(std::vector<std::uint8_t>(data, data + size))) return 0;
  for (std::uint32_t type : {sys::RT_VERSION, sys::RT_GROUP_ICON, sys::RT_ICON}) {
    for (std::uint32_t id : res.Ids(type)) {
      std::vector<std::uint8_t> blob, value;
      if (!res.Read(type, id, blob)) continue;
      std::string s;
      sys::VerQueryValue(blob, "\\VarFileInfo\\Translation", value);
      sys::VerQueryString(blob, "\\StringFileInfo\\040904E4\\ProductName", s);
      sys::VerQueryValue(blob, "\\", value);
      sys::TBytes png;
      if (type == sys::RT_ICON) sys::IconImageToPng(blob, png);
    }
  }
  // Version blocks on their own, as if the resource held these bytes.
  std::vector<std::uint8_t> raw(data, data + size), value;
  std::string s;
  sys::VerQueryString(raw, "\\StringFileInfo\\040904E4\\ProductName", s);
  // And as an icon file or a single icon image.
  sys::TBytes png;
  sys::IconFileToPng(raw, png);
  sys::IconImageToPng(raw, png);
  return 0;
}
