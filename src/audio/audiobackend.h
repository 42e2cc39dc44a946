// The engine behind the device layer's interfaces. A backend is one connection to a sound server (or
// a test script standing in for one): it keeps a cache of output devices and streams current, groups
// each client's streams on a device into one session, and turns every change of that cache into the
// notifications of the interfaces. Getters read the cache; setters go to the backend's Write*
// operations, which return when the change is done. Notifications are delivered on one notifier
// thread per backend, in order, never while a lock of the cache is held.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/audiosessionservice.h"
#include "audio/mmdeviceapi.h"

namespace audio {

// An output device (or an input: flow eCapture) as the backend sees it. Channel volumes: 1.0 =
// nominal, may exceed 1.0. Ids are unique across both flows.
struct TDeviceInfo {
  uint32_t index = 0;  // order of the endpoints
  std::string id;
  std::string description;
  std::vector<float> channels{1.0f, 1.0f};
  bool mute = false;
  EDataFlow flow = eRender;
  EndpointFormFactor formFactor = Speakers;
  std::string bus;  // "usb", "bluetooth", "pci"..., empty when unknown
};

// A stream that belongs to no client: it is a session of its own.
constexpr uint32_t kNoClient = 0xFFFFFFFFu;

// One stream of an application. An empty device means the stream is not linked to a device yet.
// Streams of one client on one device form one session; a client's event sounds form another.
struct TStreamInfo {
  uint32_t index = 0;
  std::string device;
  uint32_t client = kNoClient;
  bool eventSounds = false;
  uint32_t pid = 0;
  std::string displayName;
  std::string iconPath;
  std::string program;  // what the session identifier names (the program's binary, when known)
  std::string mediaName;  // what it plays, as the stream says
  bool playing = true;
  std::vector<float> channels{1.0f, 1.0f};
  bool mute = false;
};

// The master scalar of a channel set: the average, clamped to 0..1.
float MasterLevel(const std::vector<float>& channels);
// The average as it is, also above full.
float AverageLevel(const std::vector<float>& channels);
// Channels scaled so that their average becomes level, keeping the balance.
std::vector<float> ScaleToLevel(const std::vector<float>& channels, float level);

class TAudioBackend : public std::enable_shared_from_this<TAudioBackend> {
 public:
  virtual ~TAudioBackend();
  TAudioBackend(const TAudioBackend&) = delete;
  TAudioBackend& operator=(const TAudioBackend&) = delete;

  HRESULT CreateEnumerator(IMMDeviceEnumerator** out);
  // The output devices' descriptions in endpoint order.
  std::vector<std::string> DeviceDescriptions();
  bool Connected();
  // Returns once every notification queued before the call has been delivered. Not on the
  // notifier thread.
  void Flush();
  // Called once, on the thread that noticed it and with no lock held, when the connection is lost
  // (set before the backend is shared; the process's audio service uses it to reconnect).
  void SetOnConnectionLost(std::function<void()> handler);
  // Tells client what a newly registered client of a fresh connection needs: every device added,
  // then the default output for each role.
  void PostEndpointSnapshot(IMMNotificationClient* client);
  // True on the backend's notifier thread.
  bool OnNotifierThread() const;

  // What the setters do; each returns when the change is made (or has failed).
  virtual HRESULT WriteDeviceVolume(const std::string& id, const std::vector<float>& channels) = 0;
  virtual HRESULT WriteDeviceMute(const std::string& id, bool mute) = 0;
  virtual HRESULT WriteStreamVolume(uint32_t index, const std::vector<float>& channels) = 0;
  virtual HRESULT WriteStreamMute(uint32_t index, bool mute) = 0;
  virtual HRESULT WriteStreamDisplayName(uint32_t index, const std::string& name) = 0;
  virtual HRESULT WriteStreamIconPath(uint32_t index, const std::string& path) = 0;
  // Where sound goes: the default device of a flow, a stream's output. Backends whose system lets
  // programs choose them say so with CanRoute.
  virtual bool CanRoute() const { return false; }
  virtual HRESULT WriteDefaultDevice(const std::string& /*id*/, EDataFlow /*flow*/) { return E_NOTIMPL; }
  virtual HRESULT WriteStreamDevice(uint32_t /*index*/, const std::string& /*device*/) { return E_NOTIMPL; }
  // Called (no lock held) after a receiver of a device's new sessions was registered.
  virtual void SessionNotificationRegistered(const std::string& /*device*/) {}
  // Called (no lock held) when the default output was asked for and is not known: the server may
  // have chosen one without announcing it, so the backend may ask it again. named: the default the
  // server has named, empty when it has named none.
  virtual void DefaultUnknown(const std::string& /*named*/) {}
  // A new connection to the server a lost one was talking to: makes again what the lost one was
  // asked to change and could not confirm (the server did not answer in time, or had gone), so
  // that the server ends holding the last state asked for. The service calls it before it
  // announces this connection; a backend that cannot tell its server from another does nothing.
  virtual void TakeOver(TAudioBackend& /*lost*/) {}
  // Decibels to a channel level (1.0 = 0 dB) and back.
  virtual float LevelFromDecibels(float db) const = 0;
  virtual float DecibelsFromLevel(float level) const = 0;

  struct TModel;  // the cache and its registrations

 protected:
  TAudioBackend();

  // The backend's updates of the cache.
  void UpdateDevice(const TDeviceInfo& info);
  void RemoveDevice(const std::string& id);
  void SetDefaultDevice(const std::string& id, EDataFlow flow = eRender);
  // True when the stream was known on another device: it has moved.
  bool UpdateStream(const TStreamInfo& info);
  void RemoveStream(uint32_t index);
  // The server is gone: sessions report the shutdown, later calls fail.
  void Disconnect();
  // Copies out of the cache; false when absent.
  bool ReadDevice(const std::string& id, TDeviceInfo& out);
  bool ReadStream(uint32_t index, TStreamInfo& out);
  // Stops the notifier; derived destructors call it before they tear down what Write* uses.
  void StopNotifier();

 private:
  std::shared_ptr<TModel> FModel;
};

// The platform's sound server (audio/pulse here). A connection to the server of the environment
// with its cache loaded, null when none answers within timeoutMs.
std::shared_ptr<TAudioBackend> ConnectToSoundServer(int timeoutMs);
// What the server's rendezvous is now; a server that starts changes it, so a change is worth a
// connection attempt before the next one is due. Empty when there is nothing to watch.
std::string SoundServerStamp();

}  // namespace audio
