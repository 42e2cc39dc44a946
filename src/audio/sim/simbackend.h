// An audio backend in memory, for tests: the script methods play the part of other programs and
// of the audio server (devices come and go, streams start, pause, change and end); the device
// layer's interfaces behave as they do on the real server, notifications on their own thread.
// Each stream belongs to a client of its own unless the script names one (WithClient): streams of
// one client on one device are one session.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audioservice.h"

namespace audio {

class TSimBackend final : public TAudioBackend {
 public:
  static std::shared_ptr<TSimBackend> Create();
  ~TSimBackend() override;

  // ---- script: what other programs and the server do ----
  // Adds an output device (placed after the others); the first one added becomes the default.
  void AddDevice(const std::string& id, const std::string& description, size_t channels = 2, float level = 1.0f);
  // An input device (a microphone); the first one added becomes the default input.
  void AddInputDevice(const std::string& id, const std::string& description, size_t channels = 2, float level = 1.0f);
  // What a device is and the bus it is on (as the server describes it).
  void SetDeviceKind(const std::string& id, EndpointFormFactor formFactor, const std::string& bus = "");
  void SetDeviceDescription(const std::string& id, const std::string& description);
  void RemoveDevice(const std::string& id);
  void SetDefault(const std::string& id, EDataFlow flow = eRender);
  void SetDeviceChannels(const std::string& id, const std::vector<float>& channels);
  void SetDeviceMute(const std::string& id, bool mute);

  struct TNewStream {
    uint32_t client = kNoClient;  // kNoClient: a new client of its own
    bool eventSounds = false;
    uint32_t pid = 0;
    std::string name;
    std::string iconPath;
    std::string mediaName;
    std::string device;  // empty: the default device
    bool playing = true;
    float level = 1.0f;
    size_t channels = 2;
    TNewStream& WithClient(uint32_t v) { client = v; return *this; }
    TNewStream& WithEventSounds(bool v) { eventSounds = v; return *this; }
    TNewStream& WithPid(uint32_t v) { pid = v; return *this; }
    TNewStream& WithName(std::string v) { name = std::move(v); return *this; }
    TNewStream& WithIconPath(std::string v) { iconPath = std::move(v); return *this; }
    TNewStream& WithMediaName(std::string v) { mediaName = std::move(v); return *this; }
    TNewStream& WithDevice(std::string v) { device = std::move(v); return *this; }
    TNewStream& WithPlaying(bool v) { playing = v; return *this; }
    TNewStream& WithLevel(float v) { level = v; return *this; }
  };
  // A client number for WithClient, not used by any stream yet.
  uint32_t NewClient();
  // Starts a stream; returns its index.
  uint32_t AddStream(const TNewStream& s);
  void SetStreamChannels(uint32_t index, const std::vector<float>& channels);
  void SetStreamLevel(uint32_t index, float level);
  void SetStreamMute(uint32_t index, bool mute);
  void SetStreamName(uint32_t index, const std::string& name);
  void SetStreamIcon(uint32_t index, const std::string& path);
  void SetStreamMediaName(uint32_t index, const std::string& name);
  void SetStreamPlaying(uint32_t index, bool playing);
  void MoveStream(uint32_t index, const std::string& device);
  void EndStream(uint32_t index);
  // A stream as the server has it now; false when it is gone.
  bool PeekStream(uint32_t index, TStreamInfo& out) { return ReadStream(index, out); }
  // The server goes away.
  void Shutdown();
  // Every Write* fails with hr from now on (S_OK restores).
  void FailWrites(HRESULT hr);
  // While stalled, every Write* waits, as on a server that does not answer; then it goes on.
  void StallWrites(bool stalled);
  // Counts the Write* calls (how often the program asked for a change).
  int WriteCount();
  // How often the program asked the server again for a default it did not know.
  int DefaultQueries() const { return FDefaultQueries.load(); }
  // Runs script (on the registering thread) each time a program starts to listen for a device's
  // new sessions: what it does happens between that and the program's next call.
  void OnListening(std::function<void(const std::string& device)> script);

  // ---- the backend's operations ----
  HRESULT WriteDeviceVolume(const std::string& id, const std::vector<float>& channels) override;
  HRESULT WriteDeviceMute(const std::string& id, bool mute) override;
  HRESULT WriteStreamVolume(uint32_t index, const std::vector<float>& channels) override;
  HRESULT WriteStreamMute(uint32_t index, bool mute) override;
  HRESULT WriteStreamDisplayName(uint32_t index, const std::string& name) override;
  HRESULT WriteStreamIconPath(uint32_t index, const std::string& path) override;
  bool CanRoute() const override { return FCanRoute; }
  HRESULT WriteDefaultDevice(const std::string& id, EDataFlow flow) override;
  HRESULT WriteStreamDevice(uint32_t index, const std::string& device) override;
  // A server that lets no program choose where sound goes (as on Windows).
  void SetCanRoute(bool v) { FCanRoute = v; }
  void SessionNotificationRegistered(const std::string& device) override;
  void DefaultUnknown(const std::string&) override { ++FDefaultQueries; }
  float LevelFromDecibels(float db) const override;
  float DecibelsFromLevel(float level) const override;

 private:
  TSimBackend() = default;
  std::atomic<int> FDefaultQueries{0};
  template <class F>
  void ChangeStream(uint32_t index, F change);
  template <class F>
  void ChangeDevice(const std::string& id, F change);
  HRESULT BeginWrite();
  template <class F>
  HRESULT WriteDevice(const std::string& id, F change);
  template <class F>
  HRESULT WriteStream(uint32_t index, F change);

  // Waits while the writes are stalled.
  void AwaitUnstalled();
  std::mutex FStallLock;
  std::condition_variable FUnstalled;
  bool FStalled = false;

  std::mutex FLock;  // serialises the script and the writes, like a server would
  uint32_t FNextDevice = 0, FNextStream = 0, FNextClient = 1000000;
  std::string FDefault, FDefaultInput;
  std::atomic<bool> FCanRoute{true};
  void AddDeviceOf(EDataFlow flow, const std::string& id, const std::string& description, size_t channels, float level);
  HRESULT FWriteFailure = S_OK;
  std::function<void(const std::string&)> FOnListening;
  int FWrites = 0;
  bool FDown = false;
};

}  // namespace audio
