#include "platform/sys/sound.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/sys/saved_env.h"

namespace sys {
namespace {

TEST(Sound, TheThemesLibraryIsOpenedByTheFirstSoundNotAtStart) {
  // No sound server: the sound fails, and nothing is started to play it.
  SavedEnv env({"PULSE_SERVER"});
  setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
  ASSERT_EQ(dlopen("libcanberra.so.0", RTLD_LAZY | RTLD_NOLOAD), nullptr) << "linked, or opened before any sound";
  EXPECT_FALSE(PlaySound("SystemAsterisk", 0, 0));
  void* lib = dlopen("libcanberra.so.0", RTLD_LAZY | RTLD_NOLOAD);
  EXPECT_NE(lib, nullptr) << "the first sound opens it";
  if (lib) dlclose(lib);  // only the reference NOLOAD took
  EXPECT_FALSE(PlaySound("", 0, 0));
}

}  // namespace
}  // namespace sys
