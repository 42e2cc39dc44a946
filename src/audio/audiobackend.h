// The engine behind the device layer's interfaces. A backend keeps a cache of output devices and
// sessions current (from its audio server, or from a test script), and this class turns every change
// of that cache into the notifications of the interfaces. Getters read the cache; setters go to the
// backend's Write* operations, which return when the change is done. Notifications are delivered on
// one notifier thread per backend, in order, never while a lock of the cache is held.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/audiosessionservice.h"
#include "audio/mmdeviceapi.h"

namespace audio {

// An output device as the backend sees it. Channel volumes: 1.0 = nominal, may exceed 1.0.
struct TDeviceInfo {
  uint32_t index = 0;  // order of the endpoints
  std::string id;
  std::string description;
  std::vector<float> channels{1.0f, 1.0f};
  bool mute = false;
};

// One stream of an application. An empty device means the stream is not linked to a device yet.
struct TSessionInfo {
  uint32_t index = 0;
  std::string device;
  uint32_t pid = 0;
  std::string displayName;
  std::string iconPath;
  std::string identifier;
  bool playing = true;
  std::vector<float> channels{1.0f, 1.0f};
  bool mute = false;
};

// The master scalar of a channel set: the average, clamped to 0..1.
float MasterLevel(const std::vector<float>& channels);
// Channels scaled so that their average becomes level, keeping the balance.
std::vector<float> ScaleToLevel(const std::vector<float>& channels, float level);

class TAudioBackend : public std::enable_shared_from_this<TAudioBackend> {
 public:
  virtual ~TAudioBackend();
  TAudioBackend(const TAudioBackend&) = delete;
  TAudioBackend& operator=(const TAudioBackend&) = delete;

  HRESULT CreateEnumerator(IMMDeviceEnumerator** out);
  // The devices' descriptions in endpoint order.
  std::vector<std::string> DeviceDescriptions();
  bool Connected();
  // Returns once every notification queued before the call has been delivered. Not on the
  // notifier thread.
  void Flush();
  // True on the backend's notifier thread.
  bool OnNotifierThread() const;

  // What the setters do; each returns when the change is made (or has failed).
  virtual HRESULT WriteDeviceVolume(const std::string& id, const std::vector<float>& channels) = 0;
  virtual HRESULT WriteDeviceMute(const std::string& id, bool mute) = 0;
  virtual HRESULT WriteSessionVolume(uint32_t index, const std::vector<float>& channels) = 0;
  virtual HRESULT WriteSessionMute(uint32_t index, bool mute) = 0;
  virtual HRESULT WriteSessionDisplayName(uint32_t index, const std::string& name) = 0;
  virtual HRESULT WriteSessionIconPath(uint32_t index, const std::string& path) = 0;
  // Decibels to a channel level (1.0 = 0 dB) and back.
  virtual float LevelFromDecibels(float db) const = 0;
  virtual float DecibelsFromLevel(float level) const = 0;

  struct TModel;  // the cache and its registrations

 protected:
  TAudioBackend();

  // The backend's updates of the cache.
  void UpdateDevice(const TDeviceInfo& info);
  void RemoveDevice(const std::string& id);
  void SetDefaultDevice(const std::string& id);
  void UpdateSession(const TSessionInfo& info);
  void RemoveSession(uint32_t index);
  // The server is gone: sessions report the shutdown, later calls fail.
  void Disconnect();
  // Copies out of the cache; false when absent.
  bool ReadDevice(const std::string& id, TDeviceInfo& out);
  bool ReadSession(uint32_t index, TSessionInfo& out);
  // Stops the notifier; derived destructors call it before they tear down what Write* uses.
  void StopNotifier();

 private:
  std::shared_ptr<TModel> FModel;
};

// The process's backend: the one set for tests, else a connection to the audio server made on first
// use (and made again when a connection was lost). Null when no server can be reached.
std::shared_ptr<TAudioBackend> GetAudioBackend();
// Replaces the process's backend (null restores the default).
void SetAudioBackend(std::shared_ptr<TAudioBackend> backend);

}  // namespace audio
