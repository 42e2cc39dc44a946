// The two audio managers the mixer uses: the default output device's volume (TSystemAudioManager)
// and one application session's volume and properties (TAppAudioManager), each with its receiver
// of the device layer's notifications, and the routines that find devices and sessions.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audiosessionservice.h"
#include "audio/mmdeviceapi.h"

namespace vexo {

using audio::AudioSessionDisconnectReason;
using audio::AudioSessionState;
using audio::HRESULT;
using audio::IAudioEndpointVolume;
using audio::IAudioSessionControl2;
using audio::ISimpleAudioVolume;
using audio::TComPtr;

// Lets a manager be freed while one of its notifications is being delivered (the delivery may be
// waiting for the very thread that frees it): no delivery starts after the manager detaches, and
// the manager's memory goes when the last running delivery leaves.
class TDeliveryLink {
 public:
  void Attach(void* owner);
  template <class F>
  void Deliver(F&& f) {
    void* owner;
    {
      std::lock_guard<std::mutex> l(FLock);
      if (!FOwner) return;
      owner = FOwner;
      ++FInFlight;
    }
    struct TLeave {
      TDeliveryLink* link;
      ~TLeave() { link->Leave(); }
    } leave{this};
    f(owner);
  }
  // True when the owner may be deleted now; otherwise deleter runs when the last delivery leaves.
  bool Detach(std::function<void()> deleter);

 private:
  void Leave();
  std::mutex FLock;
  void* FOwner = nullptr;
  int FInFlight = 0;
  std::function<void()> FDeleter;
};

class TSystemAudioManager;
class TAppAudioManager;

// An event property whose handler the notifying thread reads: read and written under FLock.
#define VEXO_EVENT(Type, Name, Field)                   \
  Type Name() {                                         \
    std::lock_guard<std::mutex> l(FLock);               \
    return Field;                                       \
  }                                                     \
  void Set##Name(Type handler) {                        \
    std::lock_guard<std::mutex> l(FLock);               \
    Field = std::move(handler);                         \
  }

// ---- the output device ----

using TSysVolumeChange = std::function<void(TSystemAudioManager* Sender, float Volume, bool Muted)>;
using TChannelsChange = std::function<void(TSystemAudioManager* Sender, int ChannelCount)>;

class TAudioSystemEvent final : public audio::TInterfacedObject, public audio::IAudioEndpointVolumeCallback {
 public:
  HRESULT OnNotify(const audio::AUDIO_VOLUME_NOTIFICATION_DATA* pNotify) override;
  TDeliveryLink Link;  // to AudioManager, the owner it reports to (not reference counted)
};

class TSystemAudioManager {
 public:
  // The default output's.
  TSystemAudioManager();
  // Another device's (an input, an output that is not the default); null: none, which fails as
  // the default output's manager does without one.
  explicit TSystemAudioManager(TComPtr<IAudioEndpointVolume> Endpoint);
  // Destroys the manager: withdraws its notification and releases the endpoint.
  void Free();

  float Volume();
  void SetVolume(float value);
  float VolumeNonScalar();  // the scalar volume, like Volume
  void SetVolumeNonScalar(float decibels);
  bool Mute();
  void SetMute(bool value);
  uint32_t Channels();
  void VolumeUp();
  void VolumeDown();
  bool RegisterEventNotifier();
  bool UnRegisterEventNotifier();
  // False when no output device could be had at creation; every operation then fails.
  bool HasEndpoint() const { return static_cast<bool>(FVolumeIntSys); }
  TComPtr<IAudioEndpointVolume> EndpointVolume() const { return FVolumeIntSys; }

  VEXO_EVENT(TSysVolumeChange, OnVolumeChange, FVolumeChanged)
  VEXO_EVENT(TChannelsChange, OnChannelsChange, FChannelsChange)

 private:
  friend class TAudioSystemEvent;
  ~TSystemAudioManager();
  void ReadLastEvent();
  void NotifyReceived(const audio::AUDIO_VOLUME_NOTIFICATION_DATA& data);
  IAudioEndpointVolume* Endpoint();

  TComPtr<IAudioEndpointVolume> FVolumeIntSys;
  TComPtr<TAudioSystemEvent> FEvent;
  bool FRegistered = false;
  std::mutex FLock;  // FLastEvent and the handlers, shared with the notifying thread
  audio::AUDIO_VOLUME_NOTIFICATION_DATA FLastEvent;
  TSysVolumeChange FVolumeChanged;
  TChannelsChange FChannelsChange;
};

bool GetDefaultEndpointVolume(TComPtr<IAudioEndpointVolume>& Volume);
// Appends the output devices' names (blanks trimmed) in device order.
void GetOutputDeviceNames(std::vector<std::string>& Names);
// The default output device's position among the active output devices; -1 when not found.
int GetDefaultOutputIndex();
// The default output device's name, whole (the names above are cut at 31 characters); empty when
// it cannot be read.
std::string GetDefaultOutputFriendlyName();

// ---- choosing devices ----

// What a device shows itself as.
enum class TDeviceKind { Speakers, Headphones, Headset, Hdmi, Digital, Usb, Bluetooth, Microphone };
// From what the device is and the bus it is on: a device's own kind (headphones, a screen's
// speakers) wins; plain speakers and inputs are told by their bus (USB, Bluetooth).
TDeviceKind DeviceKindOf(audio::EndpointFormFactor FormFactor, const std::string& Bus);
// The icon font's glyph of a kind (the theme's icon font, as the rows' icons).
char32_t DeviceKindGlyph(TDeviceKind Kind);

struct TAudioDevice {
  std::string Id, Name;
  TDeviceKind Kind = TDeviceKind::Speakers;
  bool Default = false;
};
// The active devices of a flow (eRender, eCapture) in endpoint order, the default marked; empty
// when no server answers.
std::vector<TAudioDevice> GetAudioDevices(audio::EDataFlow Flow);
// Whether this system lets a program choose the default devices and a program's output.
bool CanChooseDevices();
// Makes the device the default of its flow, as the desktop's own settings would; raises the
// operating-system error on failure.
void SetDefaultDevice(const std::string& Id, audio::EDataFlow Flow);
// The volume of a device by its id; false when it is gone.
bool GetEndpointVolume(const std::string& Id, TComPtr<IAudioEndpointVolume>& Volume);
// The id of the default device of a flow; empty when there is none.
std::string GetDefaultDeviceId(audio::EDataFlow Flow);

// ---- one application session ----

enum class TAudioNotifyKind {
  DisplayName,
  IconPath,
  SimpleVolume,
  ChannelVolume,
  GroupingParam,
  State,
  Disconnect,
  MediaName  // where the server tells what a session plays
};

using TNotifyChange = std::function<void(TAppAudioManager* Sender, TAudioNotifyKind Notification)>;
using TDisplayNameChange = std::function<void(TAppAudioManager* Sender, const std::string& NewDisplayName)>;
using TIconChange = std::function<void(TAppAudioManager* Sender, const std::string& NewIconPath)>;
using TMediaNameChange = std::function<void(TAppAudioManager* Sender, const std::string& NewMediaName)>;
using TVolumeChange = std::function<void(TAppAudioManager* Sender, float NewVolume, bool NewMute)>;
using TChannelVolumeChange =
    std::function<void(TAppAudioManager* Sender, int ChannelCount, float NewChannelArray, int ChangedChannel)>;
using TGroupingChanged = std::function<void(TAppAudioManager* Sender, const audio::TGroupingParam* NewGroupingParam)>;
using TStateChanged = std::function<void(TAppAudioManager* Sender, AudioSessionState NewState)>;
using TDisconnectChange = std::function<void(TAppAudioManager* Sender, AudioSessionDisconnectReason DisconnectReason)>;

using TChannelTestProc = bool (*)(IAudioSessionControl2* SessionControl2);

class TAudioSessionEvents final : public audio::TInterfacedObject,
                                  public audio::IAudioSessionEvents,
                                  public audio::IAudioSessionExtrasEvents {
 public:
  HRESULT OnDisplayNameChanged(const std::string& NewDisplayName, const void* EventContext) override;
  HRESULT OnIconPathChanged(const std::string& NewIconPath, const void* EventContext) override;
  HRESULT OnSimpleVolumeChanged(float NewVolume, audio::BOOL NewMute, const void* EventContext) override;
  HRESULT OnChannelVolumeChanged(uint32_t ChannelCount, const float* NewChannelVolumeArray, uint32_t ChangedChannel,
                                 const void* EventContext) override;
  HRESULT OnGroupingParamChanged(const audio::TGroupingParam* NewGroupingParam, const void* EventContext) override;
  HRESULT OnStateChanged(AudioSessionState NewState) override;
  HRESULT OnSessionDisconnected(AudioSessionDisconnectReason DisconnectReason) override;
  HRESULT OnMediaNameChanged(const std::string& NewMediaName) override;
  TDeliveryLink Link;  // to AudioManager (not reference counted)
};

class TAppAudioManager {
 public:
  TAppAudioManager();
  static TAppAudioManager* CreateApp();
  static TAppAudioManager* CreateApp(TChannelTestProc ChannelTest);
  // Destroys the manager: withdraws its notification and releases the session.
  void Free();

  void ConnectMixer();
  bool LoadVolumeController();
  bool RegisterEventNotifier();
  bool UnRegisterEventNotifier();

  TComPtr<IAudioSessionControl2> SessionControl2() const { return FSessionCtrl; }
  void SetSessionControl2(TComPtr<IAudioSessionControl2> value) { FSessionCtrl = std::move(value); }
  TComPtr<ISimpleAudioVolume> SimpleAudioVolume() const { return FVolumeInt; }
  void SetSimpleAudioVolume(TComPtr<ISimpleAudioVolume> value) { FVolumeInt = std::move(value); }

  float Volume();
  void SetVolume(float value);
  bool Mute();
  void SetMute(bool value);
  std::string DisplayName();
  void SetDisplayName(const std::string& value);
  std::string IconPath();
  void SetIconPath(const std::string& value);
  // What the session plays; empty where the server does not tell.
  std::string MediaName();
  // The interface behind it and the levels above full; null where the server has none.
  TComPtr<audio::IAudioSessionExtras> Extras() const;
  AudioSessionState State();
  uint32_t ProcessID();
  std::string SessionIdentifier();
  // Tells two sessions apart even when they belong to one program.
  std::string SessionInstanceIdentifier();
  // The output the session plays on, and moving all of it to another (raises on failure).
  std::string DeviceId();
  void MoveToDevice(const std::string& Id);
  int Tag() const { return FTag; }
  void SetTag(int value) { FTag = value; }
  bool Connected() const { return FConnected; }

  VEXO_EVENT(TNotifyChange, OnNotifyChange, FNotifyChange)
  VEXO_EVENT(TDisplayNameChange, OnDisplayNameChange, FDisplayNameChange)
  VEXO_EVENT(TIconChange, OnIconChange, FIconChange)
  VEXO_EVENT(TMediaNameChange, OnMediaNameChange, FMediaNameChange)
  VEXO_EVENT(TVolumeChange, OnVolumeChange, FVolumeChange)
  VEXO_EVENT(TChannelVolumeChange, OnChannelVolumeChange, FChannelVolumeChange)
  VEXO_EVENT(TGroupingChanged, OnGroupingChanged, FGroupingChanged)
  VEXO_EVENT(TStateChanged, OnStateChanged, FStateChanged)
  VEXO_EVENT(TDisconnectChange, OnDisconnectChange, FDisconnectChange)

 private:
  ~TAppAudioManager();
  IAudioSessionControl2* Control();
  ISimpleAudioVolume* SimpleVolume();

  TComPtr<ISimpleAudioVolume> FVolumeInt;
  TComPtr<IAudioSessionControl2> FSessionCtrl;
  TChannelTestProc FTest;
  TComPtr<TAudioSessionEvents> FEvents;
  bool FConnected = false;
  bool FRegistered = false;
  std::atomic<int> FTag{0};
  std::mutex FLock;  // the handlers, read by the notifying thread
  TNotifyChange FNotifyChange;
  TDisplayNameChange FDisplayNameChange;
  TIconChange FIconChange;
  TMediaNameChange FMediaNameChange;
  TVolumeChange FVolumeChange;
  TChannelVolumeChange FChannelVolumeChange;
  TGroupingChanged FGroupingChanged;
  TStateChanged FStateChanged;
  TDisconnectChange FDisconnectChange;
};

#undef VEXO_EVENT

bool FindAudioSession(TComPtr<IAudioSessionControl2>& Session, TChannelTestProc Test);
bool OwnProcessTest(IAudioSessionControl2* SessionControl2);

}  // namespace vexo
