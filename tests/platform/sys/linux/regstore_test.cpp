#include "platform/sys/linux/regstore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/sys/registry.h"

namespace sys {
namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("regstore_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string File() const { return (dir / "HKEY_CURRENT_USER.reg").string(); }
  // What stands at a path (not following a link): its kind, and a file's size.
  static std::string Kind(const std::string& p) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) return "link";
    if (S_ISDIR(st.st_mode)) return "folder";
    if (S_ISFIFO(st.st_mode)) return "pipe";
    return "file of " + std::to_string(st.st_size);
  }
  static std::string Slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir;
};

TEST_F(StoreTest, EveryValueTypeSurvivesTheTextForm) {
  TRegistryFileStore store(dir.string());
  TRegistry r(KEY_ALL_ACCESS, &store);
  ASSERT_TRUE(r.OpenKey("Software\\Test Key", true));
  r.WriteString("Plain", "say \"hi\" \\ there");
  r.WriteString("Lines", "one\ntwo\ttabs");  // control characters go out as hex
  r.WriteString("", "the default value");
  r.WriteString("Unicode", "gr\xC3\xBC\xC3\x9F");
  r.WriteExpandString("Path", "%USERPROFILE%\\x");
  r.WriteInteger("Int", -5);
  r.WriteFloat("Float", 1.25);
  r.WriteCurrency("Money", 12.3456);
  std::vector<std::uint8_t> big(200);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i);
  r.WriteBinaryData("Blob", big.data(), static_cast<int>(big.size()));
  r.WriteRaw({"Multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}});
  r.WriteRaw({"Q", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}});
  ASSERT_TRUE(r.OpenKey("\\Software\\Empty", true));

  // A fresh store object reads the file back.
  TRegistryFileStore again(dir.string());
  TRegistry q(KEY_READ, &again);
  ASSERT_TRUE(q.OpenKeyReadOnly("software\\TEST KEY"));  // names ignore letter case
  EXPECT_EQ(q.ReadString("Plain"), "say \"hi\" \\ there");
  EXPECT_EQ(q.ReadString("Lines"), "one\ntwo\ttabs");
  EXPECT_EQ(q.ReadString(""), "the default value");
  EXPECT_EQ(q.ReadString("unicode"), "gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(q.ReadString("Path"), "%USERPROFILE%\\x");
  EXPECT_EQ(q.GetDataType("Path"), TRegDataType::rdExpandString);
  EXPECT_EQ(q.ReadInteger("Int"), -5);
  EXPECT_DOUBLE_EQ(q.ReadFloat("Float"), 1.25);
  EXPECT_DOUBLE_EQ(q.ReadCurrency("Money"), 12.3456);
  std::vector<std::uint8_t> back(200);
  EXPECT_EQ(q.ReadBinaryData("Blob", back.data(), 200), 200);
  EXPECT_EQ(back, big);
  TRegValue v;
  ASSERT_TRUE(q.ReadRaw("Multi", v));
  EXPECT_EQ(v.Type, REG_MULTI_SZ);
  EXPECT_EQ(q.GetDataAsString("Multi"), "a\nb");
  EXPECT_EQ(q.GetDataAsString("Q"), "01 02 03 04 05 06 07 08");
  EXPECT_TRUE(q.KeyExists("\\Software\\Empty"));
  EXPECT_THROW(q.WriteInteger("Int", 1), ERegistryException);  // read access only
  EXPECT_THROW(q.ReadInteger("Plain"), ERegistryException);    // wrong type
  EXPECT_THROW(q.ReadString("Missing"), ERegistryException);
  EXPECT_EQ(q.GetDataSize("Missing"), -1);
  EXPECT_NE(Slurp(File()).find("\"Int\"=dword:fffffffb"), std::string::npos);
}

TEST_F(StoreTest, MalformedFilesAreRejectedWithTheLine) {
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"REGEDIT4\n", 1},
      {"Windows Registry Editor Version 5.00\n\"v\"=dword:1\n", 2},
      {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\x]\n", 2},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\x\n", 2},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\x]\n\"v\"=dword:123456789\n", 3},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\x]\n\"v\"=hex:0g\n", 3},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\x]\n\"v\"=hex:01,\\\n", 3},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\x]\n\"v=\"a\"\n", 3},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\x]\n\"v\"=\"a\\n\"\n", 3},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\\\x]\n", 2},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\x]\n\"v\"=hex(zz):00\n", 3},
  };
  for (const auto& c : cases) {
    try {
      ParseHive(c.text, "HKEY_CURRENT_USER");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EStoreFormat& e) {
      EXPECT_EQ(e.Line(), c.line) << c.text << " -> " << e.what();
    }
  }
}

// A damaged file: reading changes nothing on the disk and answers what can be read; when the file
// stays the same a moment later its user is told once. The first write keeps the file as it was
// under a new name (never overwritten), saves what could be read with the change, and says where.
TEST_F(StoreTest, ADamagedFileIsKeptAsideOnlyByAWrite) {
  const std::string head = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\M]\r\n";
  struct TCase {
    const char* what;
    std::string text;
    std::vector<std::string> kept;  // the values of Software\M read afterwards
    int line;
  } cases[] = {
      {"a garbled value", head + "\"A\"=dword:00000001\r\n\"B\"=dwo\r\n\"C\"=dword:00000003\r\n", {"A", "C"}, 5},
      {"a truncated last line", head + "\"A\"=dword:00000001\r\n\"C\"=\"unfinished", {"A"}, 5},
      {"a broken key line", head + "\"A\"=dword:00000001\r\n[HKEY_CURRENT_USER\\X\r\n\"Y\"=dword:1\r\n"
                                    "[HKEY_CURRENT_USER\\Software\\M]\r\n\"C\"=dword:3\r\n", {"A", "C"}, 5},
      {"no header", "[HKEY_CURRENT_USER\\Software\\M]\r\n\"A\"=dword:1\r\n", {"A"}, 1},
  };
  auto files = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string()[0] != '.') names.push_back(e.path().filename().string());
    return names;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(File(), std::ios::binary) << c.text;
    TRegistryFileStore store(dir.string());
    TStoreError err;
    auto root = store.Read(HKEY_CURRENT_USER, &err);
    EXPECT_EQ(err, TStoreError::Damaged);
    const TRegKeyNode* key = root->Walk("Software\\M");
    ASSERT_NE(key, nullptr);
    std::vector<std::string> names;
    for (const auto& v : key->Values) names.push_back(v.Name);
    EXPECT_EQ(names, c.kept);
    EXPECT_EQ(Slurp(File()), c.text) << "a read writes nothing";
    EXPECT_EQ(files(), std::vector<std::string>{"HKEY_CURRENT_USER.reg"}) << "and moves nothing aside";
    EXPECT_EQ(store.TakeProblem(HKEY_CURRENT_USER), "") << "not yet: it may be being written";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    store.Read(HKEY_CURRENT_USER);
    std::string told = store.TakeProblem(HKEY_CURRENT_USER);
    EXPECT_NE(told.find(File()), std::string::npos) << told;
    EXPECT_NE(told.find("line " + std::to_string(c.line)), std::string::npos) << told;
    store.Read(HKEY_CURRENT_USER);
    EXPECT_EQ(store.TakeProblem(HKEY_CURRENT_USER), "") << "told once";
    EXPECT_EQ(Slurp(File()), c.text);

    TRegistry r(KEY_ALL_ACCESS, &store);
    ASSERT_TRUE(r.OpenKey("New", true));
    r.WriteInteger("v", 1);
    const std::vector<std::string> now = files();
    ASSERT_EQ(now.size(), 2u);
    const std::string aside = (dir / (now[0] == "HKEY_CURRENT_USER.reg" ? now[1] : now[0])).string();
    EXPECT_EQ(Slurp(aside), c.text) << "nothing lost";
    told = store.TakeProblem(HKEY_CURRENT_USER);
    EXPECT_NE(told.find(aside), std::string::npos) << told;
    // Saved: another store (the next start) reads the same values and the new one, whole.
    TRegistryFileStore next(dir.string());
    TStoreError again;
    auto saved = next.Read(HKEY_CURRENT_USER, &again);
    EXPECT_EQ(again, TStoreError::None);
    EXPECT_EQ(saved->Walk("Software\\M")->Values.size(), c.kept.size());
    EXPECT_NE(saved->Walk("New"), nullptr);
    r.WriteInteger("w", 2);
    EXPECT_EQ(Slurp(aside), c.text) << "and never overwritten";
    EXPECT_EQ(files().size(), 2u);
  }
}

// Another program rewrites the file in place (as editors and scripts do) while it is read and
// while this store writes: nothing is set aside, and the other program's values survive.
TEST_F(StoreTest, AFileRewrittenInPlaceHalfWayIsNotSetAsideAndItsValuesSurvive) {
  fs::create_directories(dir);
  const std::string whole = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\M]\r\n"
                            "\"Theirs\"=dword:00000007\r\n\"Also\"=\"kept\"\r\n";
  std::ofstream(File(), std::ios::binary) << whole;
  TRegistryFileStore store(dir.string());
  ASSERT_NE(store.Read(HKEY_CURRENT_USER)->Walk("Software\\M"), nullptr);
  // Half of it, cut inside a line, then the rest a moment later, into the same file.
  const std::string half = whole.substr(0, whole.find("Also") + 3);
  auto rewrite = [&](int delayMs) {
    return std::thread([&, delayMs] {
      std::fstream f(File(), std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
      f << half << std::flush;
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      f << whole.substr(half.size()) << std::flush;
    });
  };
  std::thread writer = rewrite(150);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  TStoreError err;
  store.Read(HKEY_CURRENT_USER, &err);  // half way
  writer.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto root = store.Read(HKEY_CURRENT_USER, &err);
  EXPECT_EQ(err, TStoreError::None);
  EXPECT_EQ(root->Walk("Software\\M")->Values.size(), 2u);
  // A write of this store while the other program is half way waits for it to finish.
  writer = rewrite(25);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  TRegistry r(KEY_ALL_ACCESS, &store);
  ASSERT_TRUE(r.OpenKey("Software\\M", false));
  r.WriteInteger("Ours", 1);
  writer.join();
  TRegistryFileStore next(dir.string());
  const TRegKeyNode* key = next.Read(HKEY_CURRENT_USER)->Walk("Software\\M");
  ASSERT_NE(key, nullptr);
  EXPECT_NE(key->FindValue("Theirs"), nullptr);
  EXPECT_NE(key->FindValue("Also"), nullptr);
  EXPECT_NE(key->FindValue("Ours"), nullptr);
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir)) entries += e.path().filename().string()[0] != '.';
  EXPECT_EQ(entries, 1u) << "nothing set aside";
  EXPECT_EQ(store.TakeProblem(HKEY_CURRENT_USER), "");
}

// A hive that cannot be read reads as empty, is left as it is and is never written over; why is
// told once, naming the file. A write that fails says which file and why.
TEST_F(StoreTest, UnreadableHivesAndFailedWritesSayWhichFileAndWhy) {
  struct TCase {
    const char* what;
    std::function<void()> make;
    std::string says;
  } cases[] = {
      {"the hive is a folder", [&] { fs::create_directories(File()); }, "is a folder, not a settings file"},
      {"the registry folder is a file",
       [&] {
         fs::create_directories(dir.parent_path());
         std::ofstream(dir.string()) << "x";
       },
       "a file stands where a folder"},
      {"the hive is a pipe",
       [&] {
         fs::create_directories(dir);
         ASSERT_EQ(mkfifo(File().c_str(), 0600), 0);
       },
       "is not a regular file"},
      {"the hive is a loop of links",
       [&] {
         fs::create_directories(dir);
         fs::create_symlink("HKEY_CURRENT_USER.reg", File());
       },
       "loop of symbolic links"},
      {"the hive is far too large",
       [&] {
         fs::create_directories(dir);
         std::ofstream f(File(), std::ios::binary);
         f << "Windows Registry Editor Version 5.00\r\n";
         f << std::string(17u << 20, ';');
       },
       "too large to be a settings file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    c.make();
    const std::string before = Kind(dir.string()) + " " + Kind(File());
    TRegistryFileStore store(dir.string());
    TStoreError err;
    auto root = store.Read(HKEY_CURRENT_USER, &err);
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->HasChildren());
    EXPECT_NE(err, TStoreError::None);
    const std::string told = store.TakeProblem(HKEY_CURRENT_USER);
    EXPECT_NE(told.find(c.says), std::string::npos) << told;
    store.Read(HKEY_CURRENT_USER);
    EXPECT_EQ(store.TakeProblem(HKEY_CURRENT_USER), "") << "told once, although read again";
    TRegistry r(KEY_ALL_ACCESS, &store);
    EXPECT_THROW(r.CreateKey("Software\\M"), ERegistryException);
    EXPECT_FALSE(store.LastWriteProblem().empty());
    const std::string after = Kind(dir.string()) + " " + Kind(File());
    EXPECT_EQ(after, before) << "left as it is";
  }
  fs::remove_all(dir);
  // A write that the file system refuses (here: the temporary file's name is taken by a folder).
  fs::create_directories(dir / ("HKEY_CURRENT_USER.reg.tmp." + std::to_string(::getpid())));
  TRegistryFileStore store(dir.string());
  TRegistry r(KEY_ALL_ACCESS, &store);
  EXPECT_THROW(r.CreateKey("Software\\M"), ERegistryException);
  const std::string why = store.LastWriteProblem();
  EXPECT_NE(why.find(File()), std::string::npos) << why;
  EXPECT_NE(why.find("Is a directory"), std::string::npos) << why;
}

// What the user made of the settings file stays so: a symbolic link stays a link (the file it
// names is written), a read-only file stays read-only and unchanged (the write fails and says
// why), and the file's mode is kept.
TEST_F(StoreTest, ALinkStaysALinkAndAReadOnlyFileStaysReadOnly) {
  fs::create_directories(dir / "elsewhere");
  const std::string real = (dir / "elsewhere" / "mine.reg").string();
  fs::create_symlink("elsewhere/mine.reg", File());  // to a file not made yet
  {
    TRegistryFileStore store(dir.string());
    TRegistry r(KEY_ALL_ACCESS, &store);
    ASSERT_TRUE(r.OpenKey("Software\\M", true));
    r.WriteInteger("A", 1);
    r.WriteInteger("B", 2);
  }
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_NE(Slurp(real).find("\"B\"=dword:00000002"), std::string::npos) << Slurp(real);
  ::chmod(real.c_str(), 0640);
  {
    TRegistryFileStore store(dir.string());
    TRegistry r(KEY_ALL_ACCESS, &store);
    ASSERT_TRUE(r.OpenKey("Software\\M", false));
    r.WriteInteger("C", 3);
  }
  struct stat st;
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the mode is kept";

  ::chmod(real.c_str(), 0444);
  const std::string before = Slurp(real);
  TRegistryFileStore store(dir.string());
  TRegistry r(KEY_ALL_ACCESS, &store);
  ASSERT_TRUE(r.OpenKey("Software\\M", false));
  EXPECT_THROW(r.WriteInteger("D", 4), ERegistryException);
  EXPECT_NE(store.LastWriteProblem().find("read-only"), std::string::npos) << store.LastWriteProblem();
  EXPECT_EQ(Slurp(real), before);
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_TRUE(fs::is_symlink(File()));
}

// A writer that ended between making its temporary file and renaming it left the file behind:
// the next write takes it away; a living writer's stays.
TEST_F(StoreTest, TemporaryFilesOfEndedWritersAreCleanedUp) {
  fs::create_directories(dir);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const pid_t living = fork();
  if (living == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(living, 0);
  const std::string stale = File() + ".tmp." + std::to_string(gone), busy = File() + ".tmp." + std::to_string(living);
  std::ofstream(stale) << "half";
  std::ofstream(busy) << "half";
  std::ofstream(File() + ".tmp.x1") << "not a writer's";
  TRegistryFileStore store(dir.string());
  TRegistry r(KEY_ALL_ACCESS, &store);
  ASSERT_TRUE(r.OpenKey("Software\\M", true));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(busy));
  EXPECT_TRUE(fs::exists(File() + ".tmp.x1"));
  kill(living, SIGKILL);
  waitpid(living, nullptr, 0);
}

// Reads look at the file only when something in its folder changed: a hundred reads of an
// unchanged hive look at it no more; a change made by another program is read.
TEST_F(StoreTest, ReadsLookAtTheFileOnlyAfterAChange) {
  TRegistryFileStore store(dir.string());
  {
    TRegistry r(KEY_ALL_ACCESS, &store);
    ASSERT_TRUE(r.OpenKey("Software\\M", true));
    r.WriteInteger("A", 1);
  }
  store.Read(HKEY_CURRENT_USER);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the write's own news
  store.Read(HKEY_CURRENT_USER);
  const int looks = store.Looks();
  for (int i = 0; i < 100; ++i) store.Read(HKEY_CURRENT_USER);
  EXPECT_EQ(store.Looks(), looks);
  {
    TRegistryFileStore other(dir.string());
    TRegistry r(KEY_ALL_ACCESS, &other);
    ASSERT_TRUE(r.OpenKey("Software\\M", false));
    r.WriteInteger("A", 2);
  }
  bool seen = false;
  for (int i = 0; i < 100 && !seen; ++i) {
    TRegistry r(KEY_READ, &store);
    seen = r.OpenKeyReadOnly("Software\\M") && r.ReadInteger("A") == 2;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(seen);
}

// Loading takes time in proportion to the file (bench/platform/registry_poll_bench shows it): many
// values in one key all arrive, the last of a repeated name winning.
TEST_F(StoreTest, ManyValuesInOneKeyLoad) {
  fs::create_directories(dir);
  {
    std::ofstream f(File(), std::ios::binary);
    f << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Big]\r\n";
    for (int i = 0; i < 40000; ++i) f << "\"Value" << i << "\"=dword:" << std::hex << i << std::dec << "\r\n";
    f << "\"value7\"=dword:ffffffff\r\n";
  }
  TRegistryFileStore store(dir.string());
  TStoreError err;
  auto root = store.Read(HKEY_CURRENT_USER, &err);
  EXPECT_EQ(err, TStoreError::None);
  const TRegKeyNode* key = root->Walk("Software\\Big");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Values.size(), 40000u);
  EXPECT_EQ(key->FindValue("Value39999")->Data[0], 0x3F);
  EXPECT_EQ(key->FindValue("VALUE7")->Data[0], 0xFF) << "a repeated name: the last one";
}

TEST_F(StoreTest, AReadSeesAnotherProcesssWrite) {
  TRegistryFileStore store(dir.string());
  TRegistry r(KEY_ALL_ACCESS, &store);
  ASSERT_TRUE(r.OpenKey("K", true));
  r.WriteInteger("v", 1);
  EXPECT_EQ(r.ReadInteger("v"), 1);
  pid_t pid = fork();
  if (pid == 0) {
    TRegistryFileStore other(dir.string());
    TRegistry w(KEY_ALL_ACCESS, &other);
    w.OpenKey("K", false);
    w.WriteInteger("v", 2);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(r.ReadInteger("v"), 2);
}

TEST_F(StoreTest, TwoProcessesWritingDifferentValuesBothKeepTheirs) {
  TRegistryFileStore store(dir.string());
  constexpr int kEach = 40;
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    if (kids[k] == 0) {
      TRegistryFileStore own(dir.string());
      TRegistry w(KEY_ALL_ACCESS, &own);
      w.OpenKey("Shared", true);
      for (int i = 0; i < kEach; ++i) w.WriteInteger("p" + std::to_string(k) + "_" + std::to_string(i), i);
      _exit(0);
    }
  }
  for (pid_t p : kids) waitpid(p, nullptr, 0);
  TRegistry r(KEY_READ, &store);
  ASSERT_TRUE(r.OpenKey("Shared", false));
  std::vector<std::string> names;
  r.GetValueNames(names);
  EXPECT_EQ(names.size(), 2u * kEach);
}

TEST_F(StoreTest, AKillBetweenWritesLeavesAWholeFile) {
  for (int round = 0; round < 5; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      TRegistryFileStore own(dir.string());
      TRegistry w(KEY_ALL_ACCESS, &own);
      w.OpenKey("Loop", true);
      w.WriteInteger("a", 0);
      (void)!write(ready[1], "x", 1);  // writing from now on
      for (int i = 0;; ++i) {
        w.WriteInteger("a", i);
        w.WriteInteger("b", i);
      }
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    usleep(3000 + round * 4000);  // killed somewhere inside a write
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    TRegistryFileStore fresh(dir.string());
    TStoreError err;
    auto root = fresh.Read(HKEY_CURRENT_USER, &err);
    ASSERT_EQ(err, TStoreError::None) << "round " << round;
    const TRegKeyNode* k = root->Walk("Loop");
    ASSERT_NE(k, nullptr);
    ASSERT_NE(k->FindValue("a"), nullptr);
  }
}

TEST_F(StoreTest, MissingKeysAreNeverTheRoot) {
  TRegistryFileStore store(dir.string());
  TRegistry r(KEY_ALL_ACCESS, &store);
  EXPECT_FALSE(r.OpenKey("No\\Such", false));
  EXPECT_FALSE(r.HasCurrentKey());
  EXPECT_FALSE(r.DeleteKey(""));  // the hive root cannot be deleted
  ASSERT_TRUE(r.OpenKey("A\\B", true));
  r.WriteInteger("x", 1);
  r.MoveKey("\\A", "\\A", false);  // a target that exists is left alone
  ASSERT_TRUE(r.OpenKey("\\A", false));
  r.MoveKey("B", "C", true);
  EXPECT_FALSE(r.KeyExists("B"));
  ASSERT_TRUE(r.OpenKey("C", false));
  EXPECT_EQ(r.ReadInteger("x"), 1);
}

}  // namespace
}  // namespace sys
