// Resources of PE executables (version information, icons), read by our own parser. Files are
// treated as hostile: every offset is bounds-checked, allocations are capped, loops are bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sys {

// Little-endian fields of the file formats read here (executables, icon files, bitmaps).
inline std::uint16_t LoadU16LE(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t LoadU32LE(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline constexpr std::uint32_t RT_ICON = 3, RT_GROUP_ICON = 14, RT_VERSION = 16;

class TPEResources {
 public:
  TPEResources();
  ~TPEResources();
  // False when the file is not a PE image with a resource section.
  bool Open(const std::string& path);
  bool OpenMemory(std::vector<std::uint8_t> bytes);
  // The integer ids of the resources of a type, in directory order.
  std::vector<std::uint32_t> Ids(std::uint32_t type) const;
  // The data of a resource (any language, the first one listed); false when missing or broken.
  bool Read(std::uint32_t type, std::uint32_t id, std::vector<std::uint8_t>& data) const;

  struct Source;

 private:
  std::unique_ptr<Source> FSrc;
  std::uint32_t FResRva = 0, FResOffset = 0, FResSize = 0;
  struct Section {
    std::uint32_t va, vsize, rawSize, rawOffset;
  };
  std::vector<Section> FSections;
  bool Parse();
  bool RvaToOffset(std::uint32_t rva, std::uint32_t size, std::uint64_t& off) const;
  // Entries of the resource directory at dirOff (relative to the section): id and target.
  bool Entries(std::uint32_t dirOff, std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) const;
};

// Version information with the system's semantics: the size of the version resource (0 when
// there is none), the resource itself, and a value by sub-block path such as
// "\VarFileInfo\Translation" or "\StringFileInfo\040904E4\ProductName".
std::uint32_t GetFileVersionInfoSize(const std::string& file);
bool GetFileVersionInfo(const std::string& file, std::vector<std::uint8_t>& data);
bool VerQueryValue(const std::vector<std::uint8_t>& block, const std::string& subBlock,
                   std::vector<std::uint8_t>& value);
// A text value as UTF-8.
bool VerQueryString(const std::vector<std::uint8_t>& block, const std::string& subBlock, std::string& text);

}  // namespace sys
