// The process's connection: its enumerator works with no server, and its clients hear the server
// go away and come back, with the reconnection paced rather than spinning.
#include "audio/audioservice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/event_log.h"
#include "audio/sim/simbackend.h"

using namespace audio;
using testaudio::Line;
using testaudio::TEndpointLog;
using testaudio::TEventLog;

namespace {

std::string DefaultOf(IMMDeviceEnumerator* en, HRESULT* result = nullptr) {
  TComPtr<IMMDevice> dev;
  std::string id;
  HRESULT hr = en->GetDefaultAudioEndpoint(eRender, eMultimedia, dev.Put());
  if (Succeeded(hr)) dev->GetId(&id);
  if (result) *result = hr;
  return id;
}

TEST(AudioService, StartsWithoutAServerAndReconnectsAtItsPace) {
  std::atomic<int> attempts{0};
  std::shared_ptr<TSimBackend> server;  // what the next attempt finds; guarded by lock
  std::mutex lock;
  SetAudioBackend(nullptr);
  SetAudioConnector([&]() -> std::shared_ptr<TAudioBackend> {
    ++attempts;
    std::lock_guard<std::mutex> l(lock);
    return server;
  });
  auto serve = [&](const std::string& device) {
    auto sim = TSimBackend::Create();
    sim->AddDevice(device, device);
    std::lock_guard<std::mutex> l(lock);
    server = sim;
    return sim;
  };

  // No server at the start: the enumerator exists and says so.
  TComPtr<IMMDeviceEnumerator> en;
  ASSERT_EQ(CreateDeviceEnumerator(CLSCTX_ALL, en.Put()), S_OK);
  HRESULT hr;
  EXPECT_EQ(DefaultOf(en.Get(), &hr), "");
  EXPECT_EQ(hr, AUDCLNT_E_SERVICE_NOT_RUNNING);
  TEventLog log;
  auto client = MakeObject<TEndpointLog>(log, false);  // the default only
  ASSERT_EQ(en->RegisterEndpointNotificationCallback(client.Get()), S_OK);
  auto first = serve("a");
  EXPECT_TRUE(log.WaitForLine("default a", std::chrono::seconds(3)));
  EXPECT_EQ(DefaultOf(en.Get()), "a");

  // Lost: told at once, a first try soon, then one a second, not a busy loop.
  {
    std::lock_guard<std::mutex> l(lock);
    server = nullptr;
  }
  log.Clear();
  attempts = 0;
  first->Shutdown();
  EXPECT_TRUE(log.WaitForLine("default -", std::chrono::seconds(1)));
  std::this_thread::sleep_for(std::chrono::milliseconds(kFirstRetryMs + kRetryMs + kRetryMs / 2));
  const int tries = attempts;
  EXPECT_GE(tries, 1);
  EXPECT_LE(tries, 3);
  auto second = serve("b");
  EXPECT_TRUE(log.WaitForLine("default b", std::chrono::seconds(3)));
  EXPECT_EQ(DefaultOf(en.Get()), "b");
  second->SetDefault("b");  // no change, no news

  EXPECT_EQ(en->UnregisterEndpointNotificationCallback(client.Get()), S_OK);
  SetAudioConnector(nullptr);
  SetAudioBackend(nullptr);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"default -", "default b"}));
}

}  // namespace
