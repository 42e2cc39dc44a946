// The Core Audio backend on the system's own audio (Wine's, on the sound server of the machine):
// what Wine implements is read; what it does not answers as a broken system would, and the
// connection stays.
#include "audio/coreaudio/coreaudiobackend.h"

#include "audio/audiosessionservice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace {

using audio::TComPtr;

TEST(SystemCoreAudio, TheDefaultEndpointsNameAndVolumeAreRead) {
  auto b = audio::ConnectToSoundServer(5000);
  ASSERT_TRUE(b) << "the system's audio did not answer";
  TComPtr<audio::IMMDeviceEnumerator> en;
  ASSERT_GE(b->CreateEnumerator(en.Put()), 0);
  TComPtr<audio::IMMDevice> def;
  ASSERT_GE(en->GetDefaultAudioEndpoint(audio::eRender, audio::eConsole, def.Put()), 0);
  TComPtr<audio::IPropertyStore> props;
  std::string name;
  ASSERT_GE(def->OpenPropertyStore(0, props.Put()), 0);
  ASSERT_GE(props->GetValue(audio::PKEY_Device_FriendlyName, &name), 0);
  EXPECT_FALSE(name.empty());
  // The outputs of the test's sound server (MIXER_WINE_OUTPUT names one) as the system lists them.
  const std::vector<std::string> names = b->DeviceDescriptions();
  for (const std::string& n : names) std::cout << "output: " << n << "\n";
  if (const char* expected = std::getenv("MIXER_WINE_OUTPUT")) {
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [&](const std::string& n) { return n.find(expected) != std::string::npos; }));
  }
  TComPtr<audio::IUnknown> u;
  TComPtr<audio::IAudioEndpointVolume> volume;
  ASSERT_GE(def->Activate(audio::TActivateKind::EndpointVolume, 0, u.Put()), 0);
  ASSERT_GE(audio::QueryInterface(u.Get(), volume.Put()), 0);
  float level = -1;
  ASSERT_GE(volume->GetMasterVolumeLevelScalar(&level), 0);
  EXPECT_GE(level, 0.0f);
  EXPECT_LE(level, 1.0f);
  std::cout << "default output: " << name << ", level " << level << "\n";

  // Sessions: listed where the system lists them, none (and no failure) where it does not.
  TComPtr<audio::IAudioSessionManager2> sessions;
  u = nullptr;
  ASSERT_GE(def->Activate(audio::TActivateKind::SessionManager2, 0, u.Put()), 0);
  ASSERT_GE(audio::QueryInterface(u.Get(), sessions.Put()), 0);
  TComPtr<audio::IAudioSessionEnumerator> list;
  ASSERT_GE(sessions->GetSessionEnumerator(list.Put()), 0);
  int count = -1;
  list->GetCount(&count);
  EXPECT_GE(count, 0);
  std::cout << "sessions listed: " << count << "\n";

  // A write the system may refuse: refused with its code or done, never a lost connection.
  const audio::HRESULT hr = volume->SetMasterVolumeLevelScalar(level);
  std::cout << "writing the endpoint volume: " << audio::ResultText(hr) << "\n";
  EXPECT_TRUE(b->Connected());
}

}  // namespace
