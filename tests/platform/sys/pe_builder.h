// Builds small PE images with a version resource, for the reader's tests and fuzz seeds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace sys::test {

using Bytes = std::vector<std::uint8_t>;

// Writes in place, low byte first; the buffer must already hold both bytes, as nothing here grows
// it.
inline void Put16(Bytes& b, size_t at, std::uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
inline void Put32(Bytes& b, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}
inline void Pad4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}
// Each byte becomes one UTF-16 unit with a zero high byte, and the two final zeros are the
// terminator, so "ab" gives six bytes.
inline Bytes Utf16z(const std::string& ascii) {
  Bytes r;
  for (char c : ascii) {
    r.push_back(static_cast<std::uint8_t>(c));
    r.push_back(0);
  }
  r.push_back(0);
  r.push_back(0);
  return r;
}

// One version block: header, key, value, children, with the lengths filled in.
inline Bytes VersionBlock(const std::string& key, const Bytes& value, bool text, const std::vector<Bytes>& children) {
  // Room for total length, value length and type, patched at the end once the children are in.
  Bytes b(6);
  Bytes k = Utf16z(key);
  b.insert(b.end(), k.begin(), k.end());
  Pad4(b);
  b.insert(b.end(), value.begin(), value.end());
  for (const Bytes& c : children) {
    // Padding goes before a child, so a block's own length leaves out the padding that follows it,
    // while its parent's length counts it.
    Pad4(b);
    b.insert(b.end(), c.begin(), c.end());
  }
  Put16(b, 0, static_cast<std::uint16_t>(b.size()));
  // Text values are counted in UTF-16 units and binary ones in bytes: "Fancy Player" with its
  // terminator takes 26 bytes and is recorded as 13.
  Put16(b, 2, static_cast<std::uint16_t>(text ? value.size() / 2 : value.size()));
  Put16(b, 4, text ? 1 : 0);
  return b;
}

// The table name must be eight hex digits, language then code page: "040904E4" gives 0x0409 and
// 0x04E4, stored as the bytes 09 04 E4 04. std::stoul throws where it finds no hex digit.
inline Bytes VersionInfo(const std::string& table, const std::string& productName) {
  Bytes fixed(52, 0);
  Put32(fixed, 0, 0xFEEF04BD);
  Bytes name = VersionBlock("ProductName", Utf16z(productName), true, {});
  Bytes strTable = VersionBlock(table, {}, true, {name});
  Bytes sfi = VersionBlock("StringFileInfo", {}, true, {strTable});
  Bytes trans(4);
  Put16(trans, 0, static_cast<std::uint16_t>(std::stoul(table.substr(0, 4), nullptr, 16)));
  Put16(trans, 2, static_cast<std::uint16_t>(std::stoul(table.substr(4, 4), nullptr, 16)));
  Bytes var = VersionBlock("Translation", trans, false, {});
  Bytes vfi = VersionBlock("VarFileInfo", {}, true, {var});
  return VersionBlock("VS_VERSION_INFO", fixed, false, {sfi, vfi});
}

struct Resource {
  std::uint32_t type, id;
  Bytes data;
  std::uint32_t language = 0x409;  // resources of one type and id in several languages share a directory
};

// A PE32 image with one .rsrc section holding the resources, in the order given.
inline Bytes PeWithResources(const std::vector<Resource>& resources) {
  const std::uint32_t secRva = 0x1000, secFile = 0x200;
  std::vector<std::uint32_t> types;
  for (const auto& r : resources)
    if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);
  // The resources of each (type, id): indexes into resources, in their order.
  std::vector<std::vector<size_t>> names;
  for (size_t i = 0; i < resources.size(); ++i) {
    auto same = std::find_if(names.begin(), names.end(), [&](const std::vector<size_t>& n) {
      return resources[n[0]].type == resources[i].type && resources[n[0]].id == resources[i].id;
    });
    if (same == names.end()) names.push_back({i});
    else same->push_back(i);
  }
  // Layout: root directory, one directory per type, one per name (its languages), the data
  // entries, the data.
  auto dirSize = [](size_t n) { return 16 + 8 * n; };
  // Offsets are counted from the section's start. A single resource puts its type directory at 24,
  // name directory at 48, data entry at 72 and data at 88.
  size_t off = dirSize(types.size());
  std::vector<size_t> typeDir, nameDir(names.size()), dataEntry(resources.size()), dataAt(resources.size());
  for (auto t : types) {
    typeDir.push_back(off);
    off += dirSize(std::count_if(names.begin(), names.end(), [&](const auto& n) { return resources[n[0]].type == t; }));
  }
  for (size_t n = 0; n < names.size(); ++n) nameDir[n] = off, off += dirSize(names[n].size());
  for (size_t i = 0; i < resources.size(); ++i) dataEntry[i] = off, off += 16;
  for (size_t i = 0; i < resources.size(); ++i) {
    dataAt[i] = off;
    off += (resources[i].data.size() + 3) & ~size_t(3);
  }
  Bytes rsrc(off, 0);
  // Entries follow the 16-byte directory header, 8 bytes each. A target with the top bit set is
  // another directory; without it, a data entry.
  auto entry = [&](size_t dir, size_t index, std::uint32_t id, std::uint32_t target) {
    Put32(rsrc, dir + 16 + index * 8, id);
    Put32(rsrc, dir + 20 + index * 8, target);
  };
  Put16(rsrc, 14, static_cast<std::uint16_t>(types.size()));
  for (size_t t = 0; t < types.size(); ++t) {
    entry(0, t, types[t], 0x80000000u | static_cast<std::uint32_t>(typeDir[t]));
    size_t k = 0;
    for (size_t n = 0; n < names.size(); ++n) {
      const Resource& first = resources[names[n][0]];
      if (first.type != types[t]) continue;
      entry(typeDir[t], k++, first.id, 0x80000000u | static_cast<std::uint32_t>(nameDir[n]));
      Put16(rsrc, nameDir[n] + 14, static_cast<std::uint16_t>(names[n].size()));
      for (size_t l = 0; l < names[n].size(); ++l) {
        const size_t i = names[n][l];
        entry(nameDir[n], l, resources[i].language, static_cast<std::uint32_t>(dataEntry[i]));
        // Unlike the directory targets, this address is relative to the image, hence the added
        // secRva: data at 88 gets 0x1058.
        Put32(rsrc, dataEntry[i], secRva + static_cast<std::uint32_t>(dataAt[i]));
        Put32(rsrc, dataEntry[i] + 4, static_cast<std::uint32_t>(resources[i].data.size()));
        std::copy(resources[i].data.begin(), resources[i].data.end(), rsrc.begin() + static_cast<long>(dataAt[i]));
      }
    }
    Put16(rsrc, typeDir[t] + 14, static_cast<std::uint16_t>(k));
  }

  // The headers fill exactly secFile bytes, so the section appended last lands at the file offset
  // its header gives.
  Bytes pe(secFile, 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  Put32(pe, 0x3C, 0x40);
  pe[0x40] = 'P';
  pe[0x41] = 'E';
  Put16(pe, 0x44, 0x14C);  // i386
  Put16(pe, 0x46, 1);      // one section
  Put16(pe, 0x54, 224);    // optional header size
  Put16(pe, 0x56, 0x102);
  // 0x40 plus the 4-byte signature and the 20-byte file header.
  size_t opt = 0x58;
  Put16(pe, opt, 0x10B);
  // Sixteen directories of 8 bytes after the first 96 bytes make up the 224 declared above; index
  // 2 is the resource directory.
  Put32(pe, opt + 92, 16);
  Put32(pe, opt + 96 + 2 * 8, secRva);
  Put32(pe, opt + 96 + 2 * 8 + 4, static_cast<std::uint32_t>(rsrc.size()));
  size_t sec = opt + 224;
  const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  for (int i = 0; i < 8; ++i) pe[sec + i] = static_cast<std::uint8_t>(name[i]);
  Put32(pe, sec + 8, static_cast<std::uint32_t>(rsrc.size()));
  Put32(pe, sec + 12, secRva);
  Put32(pe, sec + 16, static_cast<std::uint32_t>(rsrc.size()));
  // With this and secRva a reader can turn an image address into a file position: 0x1058 less
  // 0x1000 plus 0x200 is 0x258.
  Put32(pe, sec + 20, secFile);
  pe.insert(pe.end(), rsrc.begin(), rsrc.end());
  return pe;
}

// Type 16 is RT_VERSION.
inline Bytes PeWithVersion(const Bytes& blob) { return PeWithResources({{16, 1, blob}}); }

}  // namespace sys::test
