// The device layer's interfaces for audio sessions: one session per client of the sound server on
// an output device (all the streams that client plays there), with its volume, its properties and
// its change notifications.
#pragma once

#include <string>

#include "audio/mmdeviceapi.h"

namespace audio {

enum AudioSessionState { AudioSessionStateInactive = 0, AudioSessionStateActive = 1, AudioSessionStateExpired = 2 };

enum AudioSessionDisconnectReason {
  DisconnectReasonDeviceRemoval = 0,
  DisconnectReasonServerShutdown = 1,
  DisconnectReasonFormatChanged = 2,
  DisconnectReasonSessionLogoff = 3,
  DisconnectReasonSessionDisconnected = 4,
  DisconnectReasonExclusiveModeOverride = 5
};

// A grouping parameter; sessions of this layer have none, the notification is never sent.
struct TGroupingParam {
  uint8_t bytes[16] = {};
};

struct IAudioSessionEvents : virtual IUnknown {
  virtual HRESULT OnDisplayNameChanged(const std::string& NewDisplayName, const void* EventContext) = 0;
  virtual HRESULT OnIconPathChanged(const std::string& NewIconPath, const void* EventContext) = 0;
  virtual HRESULT OnSimpleVolumeChanged(float NewVolume, BOOL NewMute, const void* EventContext) = 0;
  virtual HRESULT OnChannelVolumeChanged(uint32_t ChannelCount, const float* NewChannelVolumeArray,
                                         uint32_t ChangedChannel, const void* EventContext) = 0;
  virtual HRESULT OnGroupingParamChanged(const TGroupingParam* NewGroupingParam, const void* EventContext) = 0;
  virtual HRESULT OnStateChanged(AudioSessionState NewState) = 0;
  virtual HRESULT OnSessionDisconnected(AudioSessionDisconnectReason DisconnectReason) = 0;
};

// ChangedChannel value when more than one channel changed.
constexpr uint32_t kAllChannelsChanged = 0xFFFFFFFFu;

struct IAudioSessionControl : virtual IUnknown {
  virtual HRESULT GetState(AudioSessionState* pRetVal) = 0;
  virtual HRESULT GetDisplayName(std::string* pRetVal) = 0;
  virtual HRESULT SetDisplayName(const std::string& Value, const void* EventContext) = 0;
  virtual HRESULT GetIconPath(std::string* pRetVal) = 0;
  virtual HRESULT SetIconPath(const std::string& Value, const void* EventContext) = 0;
  virtual HRESULT RegisterAudioSessionNotification(IAudioSessionEvents* NewNotifications) = 0;
  virtual HRESULT UnregisterAudioSessionNotification(IAudioSessionEvents* NewNotifications) = 0;
};

struct IAudioSessionControl2 : virtual IAudioSessionControl {
  virtual HRESULT GetSessionIdentifier(std::string* pRetVal) = 0;
  // Unique to this session for the life of the process (two sessions of one program differ).
  virtual HRESULT GetSessionInstanceIdentifier(std::string* pRetVal) = 0;
  virtual HRESULT GetProcessId(uint32_t* pRetVal) = 0;
};

// What some sound servers tell of a session beyond the interfaces above: what it plays (the media
// name of its first stream that has one), and its volume where the server lets it go above full
// (1.0, the most ISimpleAudioVolume holds). A session of a server without these has no such
// interface (QueryInterface fails).
struct IAudioSessionExtras : virtual IUnknown {
  virtual HRESULT GetMediaName(std::string* pRetVal) = 0;
  // The volume as the server holds it, not clamped to full.
  virtual HRESULT GetVolumeBeyondFull(float* pfLevel) = 0;
  // 0..kMostBeyondFull; each stream keeps its balance.
  virtual HRESULT SetVolumeBeyondFull(float fLevel, const void* EventContext) = 0;
};

// The most SetVolumeBeyondFull takes: four times full, as far as PulseAudio's own tools go (+36 dB).
constexpr float kMostBeyondFull = 4.0f;

// A receiver of IAudioSessionEvents that also implements this hears of changes to the extras;
// the volume beyond full is told through OnSimpleVolumeChanged (with the level clamped to full).
struct IAudioSessionExtrasEvents : virtual IUnknown {
  virtual HRESULT OnMediaNameChanged(const std::string& NewMediaName) = 0;
};

// Which output a session plays on, and moving it to another: every stream of the session goes, and
// the server keeps the choice for the program. The session ends on its device; the program's
// streams make a new session on the other one. E_NOTIMPL where the system offers no such move.
struct IAudioSessionRouting : virtual IUnknown {
  virtual HRESULT GetEndpointId(std::string* pRetVal) = 0;
  virtual HRESULT MoveToEndpoint(const std::string& DeviceId) = 0;
};

struct ISimpleAudioVolume : virtual IUnknown {
  virtual HRESULT SetMasterVolume(float fLevel, const void* EventContext) = 0;
  virtual HRESULT GetMasterVolume(float* pfLevel) = 0;
  virtual HRESULT SetMute(BOOL bMute, const void* EventContext) = 0;
  virtual HRESULT GetMute(BOOL* pbMute) = 0;
};

struct IAudioSessionEnumerator : virtual IUnknown {
  virtual HRESULT GetCount(int* SessionCount) = 0;
  virtual HRESULT GetSession(int SessionCount, IAudioSessionControl** Session) = 0;
};

struct IAudioSessionNotification : virtual IUnknown {
  virtual HRESULT OnSessionCreated(IAudioSessionControl* NewSession) = 0;
};

struct IAudioSessionManager2 : virtual IUnknown {
  virtual HRESULT GetSessionEnumerator(IAudioSessionEnumerator** SessionEnum) = 0;
  virtual HRESULT RegisterSessionNotification(IAudioSessionNotification* SessionNotification) = 0;
  virtual HRESULT UnregisterSessionNotification(IAudioSessionNotification* SessionNotification) = 0;
};

}  // namespace audio
