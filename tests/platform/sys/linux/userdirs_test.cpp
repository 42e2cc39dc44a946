#include "platform/sys/linux/desktop_settings.h"
#include "platform/sys/userdirs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/sys/saved_env.h"

namespace sys {
namespace {

namespace fs = std::filesystem;

TEST(ComposeCache, AFolderOfTheUsersIsNamedOnlyWhereNoneIs) {
  SavedEnv env({"XCOMPOSECACHE", "XDG_CACHE_HOME", "HOME"});
  const fs::path dir = fs::path(::testing::TempDir()) / ("compose_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "home");
  setenv("HOME", (dir / "home").c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);

  // None named: made for the user alone, at every level it makes.
  unsetenv("XCOMPOSECACHE");
  UseComposeCache();
  const fs::path made = dir / "cache" / "volume-mixer" / "compose";
  ASSERT_NE(std::getenv("XCOMPOSECACHE"), nullptr);
  EXPECT_EQ(fs::path(std::getenv("XCOMPOSECACHE")), made);
  for (const fs::path& p : {dir / "cache", made.parent_path(), made}) {
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }

  // One the user named wins.
  setenv("XCOMPOSECACHE", "/elsewhere", 1);
  UseComposeCache();
  EXPECT_STREQ(std::getenv("XCOMPOSECACHE"), "/elsewhere");

  // The folder libX11 looks in by itself is left to it.
  unsetenv("XCOMPOSECACHE");
  fs::create_directories(dir / "home" / ".compose-cache");
  UseComposeCache();
  EXPECT_EQ(std::getenv("XCOMPOSECACHE"), nullptr);

  // A cache folder that cannot be made names nothing.
  fs::remove_all(dir / "home" / ".compose-cache");
  std::ofstream(dir / "file") << "x";
  setenv("XDG_CACHE_HOME", (dir / "file").c_str(), 1);
  UseComposeCache();
  EXPECT_EQ(std::getenv("XCOMPOSECACHE"), nullptr);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace sys
