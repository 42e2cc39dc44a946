#include "platform/sys/sound.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sys/saved_env.h"

namespace sys {
namespace {

// Calls cond until it holds, at most five seconds; whether it did.
bool Eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 500; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Sound, TheThemesLibraryIsOpenedByTheFirstSoundNotAtStart) {
  // No sound server: the sound fails on its thread, and nothing is started to play it.
  SavedEnv env({"PULSE_SERVER"});
  setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
  ASSERT_EQ(dlopen("libcanberra.so.0", RTLD_LAZY | RTLD_NOLOAD), nullptr) << "linked, or opened before any sound";
  EXPECT_TRUE(PlaySound("SystemAsterisk", 0, 0));
  void* lib = nullptr;
  EXPECT_TRUE(Eventually([&] { return (lib = dlopen("libcanberra.so.0", RTLD_LAZY | RTLD_NOLOAD)) != nullptr; }))
      << "the first sound opens it";
  if (lib) dlclose(lib);  // only the reference NOLOAD took
  EXPECT_FALSE(PlaySound("", 0, 0));
}

// A sound whose server does not answer holds up no caller, and later sounds do not pile up behind
// it: they are not played until it is through.
TEST(Sound, AStuckSoundHoldsUpNeitherTheCallerNorTheNextSounds) {
  std::atomic<bool> release{false};
  std::atomic<int> played{0};
  SetSoundPlayer([&](const std::string& id) {
    EXPECT_EQ(id, "audio-volume-change");
    ++played;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  });
  // (A sound of an earlier test may still be on its way.)
  ASSERT_TRUE(Eventually([&] { return PlaySound("NOTIFICATION", 0, 0); }));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Eventually([&] { return played == 1; }));
  EXPECT_FALSE(PlaySound("NOTIFICATION", 0, 0)) << "the first is still on its way";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  release = true;
  EXPECT_TRUE(Eventually([&] { return PlaySound("NOTIFICATION", 0, 0); }));
  EXPECT_TRUE(Eventually([&] { return played == 2; }));
  SetSoundPlayer(nullptr);
}

}  // namespace
}  // namespace sys
