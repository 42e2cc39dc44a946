#include "app/volumewriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace app {
namespace {

using namespace std::chrono_literals;

// A server that takes its time: each send waits until the test lets it go.
struct TSlowServer {
  std::mutex m;
  std::vector<std::pair<int, float>> sent;
  std::atomic<bool> release{false};
  std::atomic<int> inFlight{0}, mostInFlight{0};
  audio::HRESULT result = audio::S_OK;
  TVolumeWriter::TSend To(int key) {
    return [this, key](float level) {
      int now = ++inFlight;
      for (int seen = mostInFlight; now > seen && !mostInFlight.compare_exchange_weak(seen, now);) {}
      while (!release) std::this_thread::sleep_for(1ms);
      {
        std::lock_guard l(m);
        sent.emplace_back(key, level);
      }
      --inFlight;
      return result;
    };
  }
};

TEST(VolumeWriter, OneWriteInFlightPerKeyAndTheLatestLevelWins) {
  TSlowServer server;
  std::mutex m;
  std::vector<std::pair<int, audio::HRESULT>> settled;
  TVolumeWriter writer([&](int key, audio::HRESULT hr) {
    std::lock_guard l(m);
    settled.emplace_back(key, hr);
  });
  // A drag: 50 levels while the first is still on its way; a second row meanwhile.
  writer.Write(1, 0.0f, server.To(1));
  while (server.inFlight == 0) std::this_thread::sleep_for(1ms);
  for (int i = 1; i <= 50; ++i) writer.Write(1, float(i) / 50, server.To(1));
  writer.Write(2, 0.3f, server.To(2));
  EXPECT_TRUE(writer.Busy(1));
  EXPECT_TRUE(writer.Busy(2));
  EXPECT_FALSE(writer.Busy(3));
  server.release = true;
  writer.Wait();
  EXPECT_FALSE(writer.Busy(1));
  // The first level, then only the last one of the drag (queued before the other row); the other
  // row once.
  EXPECT_EQ(server.sent, (std::vector<std::pair<int, float>>{{1, 0.0f}, {1, 1.0f}, {2, 0.3f}}));
  EXPECT_EQ(server.mostInFlight, 1);
  // Each key is told once, when its last level has been sent.
  std::sort(settled.begin(), settled.end());
  EXPECT_EQ(settled, (std::vector<std::pair<int, audio::HRESULT>>{{1, audio::S_OK}, {2, audio::S_OK}}));
}

TEST(VolumeWriter, AFailureIsToldAndWhatWaitsIsSentBeforeTheEnd) {
  TSlowServer server;
  server.result = audio::E_FAIL;
  std::atomic<audio::HRESULT> told{audio::S_OK};
  {
    TVolumeWriter writer([&](int, audio::HRESULT hr) { told = hr; });
    writer.Write(7, 0.5f, server.To(7));
    while (server.inFlight == 0) std::this_thread::sleep_for(1ms);
    writer.Write(7, 0.25f, server.To(7));
    server.release = true;
  }  // the writer goes while the second level still waits: it is sent first
  EXPECT_EQ(server.sent, (std::vector<std::pair<int, float>>{{7, 0.5f}, {7, 0.25f}}));
  EXPECT_EQ(told, audio::E_FAIL);
}

// With a spacing, a key's writes start at least that far apart, the latest level waiting in
// between; another key is not held up by it, and the last level still arrives.
TEST(VolumeWriter, WritesOfAKeyAreSpacedAndTheLastLevelArrives) {
  constexpr auto kSpacing = 200ms;
  std::mutex m;
  std::vector<std::pair<int, float>> sent;
  std::vector<std::chrono::steady_clock::time_point> starts;
  auto to = [&](int key) {
    return [&, key](float level) {
      std::lock_guard l(m);
      if (key == 1) starts.push_back(std::chrono::steady_clock::now());
      sent.emplace_back(key, level);
      return audio::S_OK;
    };
  };
  TVolumeWriter writer(nullptr, kSpacing);
  const auto begin = std::chrono::steady_clock::now();
  writer.Write(1, 0.0f, to(1));
  while (writer.Busy(1) && [&] { std::lock_guard l(m); return sent.empty(); }()) std::this_thread::sleep_for(1ms);
  for (int i = 1; i <= 100; ++i) {  // a drag of half a second at the pointer's rate
    writer.Write(1, float(i) / 100, to(1));
    if (i == 1) writer.Write(2, 0.5f, to(2));
    std::this_thread::sleep_for(5ms);
  }
  writer.Wait();
  const auto took = std::chrono::steady_clock::now() - begin;
  std::lock_guard l(m);
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[1], (std::pair<int, float>{2, 0.5f})) << "the other key went first";
  EXPECT_EQ(sent.back(), (std::pair<int, float>{1, 1.0f}));
  // The writer times a write's start just before it calls the sender; these stamps come a little
  // after, so two of them may stand that little closer.
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], kSpacing - 10ms);
  EXPECT_LE(starts.size(), size_t(took / (kSpacing - 10ms)) + 1);
}

}  // namespace
}  // namespace app
