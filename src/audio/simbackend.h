// An audio backend in memory, for tests: the script methods play the part of other programs and
// of the audio server (devices come and go, streams start, pause, change and end); the device
// layer's interfaces behave as they do on the real server, notifications on their own thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "audio/audiobackend.h"

namespace audio {

class TSimBackend final : public TAudioBackend {
 public:
  static std::shared_ptr<TSimBackend> Create();
  ~TSimBackend() override;

  // ---- script: what other programs and the server do ----
  // Adds an output device (placed after the others); the first one added becomes the default.
  void AddDevice(const std::string& id, const std::string& description, size_t channels = 2, float level = 1.0f);
  void RemoveDevice(const std::string& id);
  void SetDefault(const std::string& id);
  void SetDeviceChannels(const std::string& id, const std::vector<float>& channels);
  void SetDeviceMute(const std::string& id, bool mute);

  struct TNewSession {
    uint32_t pid = 0;
    std::string name;
    std::string iconPath;
    std::string device;  // empty: the default device
    bool playing = true;
    float level = 1.0f;
    size_t channels = 2;
    TNewSession& WithPid(uint32_t v) { pid = v; return *this; }
    TNewSession& WithName(std::string v) { name = std::move(v); return *this; }
    TNewSession& WithIconPath(std::string v) { iconPath = std::move(v); return *this; }
    TNewSession& WithDevice(std::string v) { device = std::move(v); return *this; }
    TNewSession& WithPlaying(bool v) { playing = v; return *this; }
    TNewSession& WithLevel(float v) { level = v; return *this; }
  };
  // Starts a stream; returns its index.
  uint32_t AddSession(const TNewSession& s);
  void SetSessionChannels(uint32_t index, const std::vector<float>& channels);
  void SetSessionLevel(uint32_t index, float level);
  void SetSessionMute(uint32_t index, bool mute);
  void SetSessionName(uint32_t index, const std::string& name);
  void SetSessionIcon(uint32_t index, const std::string& path);
  void SetSessionPlaying(uint32_t index, bool playing);
  void MoveSession(uint32_t index, const std::string& device);
  void EndSession(uint32_t index);
  // The server goes away.
  void Shutdown();
  // Every Write* fails with hr from now on (S_OK restores).
  void FailWrites(HRESULT hr);
  // Counts the Write* calls (how often the program asked for a change).
  int WriteCount();

  // ---- the backend's operations ----
  HRESULT WriteDeviceVolume(const std::string& id, const std::vector<float>& channels) override;
  HRESULT WriteDeviceMute(const std::string& id, bool mute) override;
  HRESULT WriteSessionVolume(uint32_t index, const std::vector<float>& channels) override;
  HRESULT WriteSessionMute(uint32_t index, bool mute) override;
  HRESULT WriteSessionDisplayName(uint32_t index, const std::string& name) override;
  HRESULT WriteSessionIconPath(uint32_t index, const std::string& path) override;
  float LevelFromDecibels(float db) const override;
  float DecibelsFromLevel(float level) const override;

 private:
  TSimBackend() = default;
  template <class F>
  void ChangeSession(uint32_t index, F change);
  template <class F>
  void ChangeDevice(const std::string& id, F change);
  HRESULT BeginWrite();
  template <class F>
  HRESULT WriteDevice(const std::string& id, F change);
  template <class F>
  HRESULT WriteSession(uint32_t index, F change);

  std::mutex FLock;  // serialises the script and the writes, like a server would
  uint32_t FNextDevice = 0, FNextSession = 0;
  std::string FDefault;
  HRESULT FWriteFailure = S_OK;
  int FWrites = 0;
  bool FDown = false;
};

}  // namespace audio
