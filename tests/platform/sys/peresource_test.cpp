#include "platform/sys/peresource.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pe_builder.h"
#include "platform/sys/process.h"

namespace sys {
namespace {

namespace fs = std::filesystem;

std::string WriteTemp(const test::Bytes& b, const std::string& name) {
  std::string p = (fs::path(::testing::TempDir()) / (name + std::to_string(getpid()) + ".exe")).string();
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return p;
}

// The product name the way the mixer asks for it: the translation table must exist, and the
// name comes from the US-English code page 1252 block.
std::string ProductName(const std::string& file) {
  std::vector<std::uint8_t> info, translation;
  std::string name;
  if (GetFileVersionInfoSize(file) == 0 || !GetFileVersionInfo(file, info)) return "";
  if (!VerQueryValue(info, "\\VarFileInfo\\Translation", translation)) return "";
  VerQueryString(info, "\\StringFileInfo\\040904E4\\ProductName", name);
  return name;
}

TEST(PEResources, ProductNameFromTheUsEnglishBlockOnly) {
  std::string us = WriteTemp(test::PeWithVersion(test::VersionInfo("040904E4", "Fancy Player")), "us");
  std::string de = WriteTemp(test::PeWithVersion(test::VersionInfo("040704B0", "Schöner Spieler")), "de");
  EXPECT_GT(GetFileVersionInfoSize(us), 0u);
  EXPECT_EQ(ProductName(us), "Fancy Player");
  EXPECT_EQ(ProductName(de), "");  // only another language block
  std::vector<std::uint8_t> info, t;
  ASSERT_TRUE(GetFileVersionInfo(de, info));
  ASSERT_TRUE(VerQueryValue(info, "\\VarFileInfo\\Translation", t));
  EXPECT_EQ(t, (std::vector<std::uint8_t>{0x07, 0x04, 0xB0, 0x04}));
  fs::remove(us);
  fs::remove(de);
}

TEST(PEResources, AResourceInSeveralLanguagesIsReadInEnglishAsTheSystemReadsIt) {
  // The system's own programs carry their version resource in many languages, listed by
  // language id: the English one is what the system's version functions give, not the first.
  const test::Bytes arabic = test::VersionInfo("040104B0", "Arabic"), english = test::VersionInfo("040904E4", "English"),
                    neutral = test::VersionInfo("000004B0", "Neutral");
  struct Case {
    std::vector<test::Resource> resources;
    std::string product;
  } cases[] = {
      {{{16, 1, arabic, 0x401}, {16, 1, english, 0x409}, {16, 1, arabic, 0x40C}}, "English"},
      {{{16, 1, arabic, 0x401}, {16, 1, neutral, 0x000}, {16, 1, english, 0x409}}, ""},  // neutral first
      {{{16, 1, arabic, 0x401}, {16, 1, english, 0x809}}, "English"},  // English of elsewhere
      {{{16, 1, english, 0x401}}, "English"},                          // the only one, whatever its language
  };
  for (const Case& c : cases) {
    const std::string file = WriteTemp(test::PeWithResources(c.resources), "languages");
    EXPECT_EQ(ProductName(file), c.product);
    fs::remove(file);
  }
}

TEST(PEResources, BrokenFilesGiveNothingAndNeverCrash) {
  test::Bytes good = test::PeWithVersion(test::VersionInfo("040904E4", "Fancy Player"));
  std::vector<test::Bytes> bad;
  for (size_t cut : {size_t(2), size_t(0x60), size_t(0x160), size_t(0x210), size_t(0x260), good.size() - 20})
    bad.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));  // truncated at every stage
  test::Bytes huge = good;
  test::Put32(huge, 0x200 + 0x4C, 0x7FFFFFFF);  // a resource size far past the file
  bad.push_back(huge);
  test::Bytes entries = good;
  test::Put16(entries, 0x200 + 14, 0xFFFF);  // more directory entries than the section holds
  bad.push_back(entries);
  test::Bytes loop = good;
  test::Put32(loop, 0x200 + 0x18 + 20, 0x80000000u);  // a subdirectory pointing back at the root
  bad.push_back(loop);
  test::Bytes blockLen = good;
  test::Put16(blockLen, 0x200 + 0x58, 0xFFFF);  // a version block longer than its resource
  bad.push_back(blockLen);
  bad.push_back({'M', 'Z'});
  bad.push_back({});
  for (size_t i = 0; i < bad.size(); ++i) {
    std::string p = WriteTemp(bad[i], "bad" + std::to_string(i) + "_");
    EXPECT_EQ(ProductName(p), "") << "case " << i;
    fs::remove(p);
  }
  EXPECT_EQ(GetFileVersionInfoSize("/no/such/file.exe"), 0u);
  EXPECT_EQ(GetFileVersionInfoSize("/proc/self/exe"), 0u);  // an ELF program has none
}

TEST(ProcessSnapshot, FindsThisProcessWithItsExecutable) {
  auto list = ProcessSnapshot();
  ASSERT_FALSE(list.empty());
  const TProcessEntry* self = nullptr;
  for (auto& p : list)
    if (p.PID == getpid()) self = &p;
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->FullPath, fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(self->ExeFile, fs::path(self->FullPath).filename().string());
  EXPECT_EQ(self->ParentPID, getppid());
  EXPECT_GE(self->Threads, 1);
  EXPECT_NE(self->CommandLine.find(self->ExeFile), std::string::npos);
}

TEST(ProcessSnapshot, OddProcEntriesAreSkippedNotFatal) {
  fs::path root = fs::path(::testing::TempDir()) / ("fakeproc" + std::to_string(getpid()));
  fs::create_directories(root / "12");
  fs::create_directories(root / "13");
  fs::create_directories(root / "self");
  std::ofstream(root / "12" / "stat") << "12 (my (odd) name) S 1 12 12 0 -1 0 0 0 0 0 0 0 0 0 20 0 3 0";
  std::ofstream(root / "13" / "stat") << "garbage";
  // A command line longer than one read, its arguments split by NULs.
  const std::string argument(5000, 'a');
  std::ofstream(root / "12" / "cmdline", std::ios::binary) << argument << '\0' << argument << '\0';
  auto list = ProcessSnapshot(root.string());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].ExeFile, "my (odd) name");
  EXPECT_EQ(list[0].ParentPID, 1);
  EXPECT_EQ(list[0].Priority, 20);
  EXPECT_EQ(list[0].Threads, 3);
  EXPECT_EQ(list[0].CommandLine, argument + " " + argument);
  EXPECT_EQ(list[0].FullPath, "");
  // One process read alone gives the same entry; a damaged or missing one gives none.
  TProcessEntry one;
  ASSERT_TRUE(ReadProcessEntry(12, one, root.string()));
  EXPECT_EQ(one.ExeFile, list[0].ExeFile);
  EXPECT_EQ(one.Threads, 3);
  EXPECT_FALSE(ReadProcessEntry(13, one, root.string()));
  EXPECT_FALSE(ReadProcessEntry(99, one, root.string()));
  fs::remove_all(root);
}

}  // namespace
}  // namespace sys
