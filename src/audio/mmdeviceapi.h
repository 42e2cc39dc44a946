// The device layer's interfaces for output devices and their volume, shaped like the calls the mixer
// makes: reference-counted objects, results as signed codes (negative = failure), out-parameters.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace audio {

using HRESULT = int32_t;
using ULONG = uint32_t;
using BOOL = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_NOTFOUND = static_cast<HRESULT>(0x80070490u);
constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88890004u);
constexpr HRESULT AUDCLNT_E_SERVICE_NOT_RUNNING = static_cast<HRESULT>(0x88890010u);
constexpr HRESULT AUDCLNT_E_TIMEOUT = static_cast<HRESULT>(0x88890018u);

inline bool Succeeded(HRESULT hr) { return hr >= 0; }
inline bool Failed(HRESULT hr) { return hr < 0; }
// A readable text for a result code, for error messages.
std::string ResultText(HRESULT hr);

// The calling thread's last failure of a device-layer call; every failing call records its code here
// so that a caller can raise the operating-system error exception from it.
void SetLastResult(HRESULT hr);
HRESULT GetLastResult();
// Throws sys::EOSError carrying the thread's last failure code and its text.
[[noreturn]] void RaiseLastResult();
// Records hr as the thread's last result and returns it (the way every failing call reports).
inline HRESULT Fail(HRESULT hr) {
  SetLastResult(hr);
  return hr;
}

// Base of every interface. The object lives while references are held.
struct IUnknown {
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

// Asks an object for another interface it implements.
template <class T>
HRESULT QueryInterface(IUnknown* from, T** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!from) return E_POINTER;
  T* t = dynamic_cast<T*>(from);
  if (!t) return E_NOINTERFACE;
  t->AddRef();
  *out = t;
  return S_OK;
}

// The reference-counted object every implementation derives from.
class TInterfacedObject : public virtual IUnknown {
 public:
  ULONG AddRef() override { return ++FRefCount; }
  ULONG Release() override {
    ULONG n = --FRefCount;
    if (n == 0) delete this;
    return n;
  }
  ULONG RefCount() const { return FRefCount; }

 protected:
  ~TInterfacedObject() override = default;

 private:
  std::atomic<ULONG> FRefCount{0};
};

// Holds one reference; copying adds one, destruction releases it.
template <class T>
class TComPtr {
 public:
  TComPtr() = default;
  TComPtr(std::nullptr_t) {}
  TComPtr(T* p) : FPtr(p) {
    if (FPtr) FPtr->AddRef();
  }
  TComPtr(const TComPtr& o) : TComPtr(o.FPtr) {}
  TComPtr(TComPtr&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
  ~TComPtr() { Reset(); }
  TComPtr& operator=(const TComPtr& o) {
    TComPtr(o).Swap(*this);
    return *this;
  }
  TComPtr& operator=(TComPtr&& o) noexcept {
    TComPtr(std::move(o)).Swap(*this);
    return *this;
  }
  TComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }
  void Reset() {
    if (T* p = std::exchange(FPtr, nullptr)) p->Release();
  }
  // Releases what is held and gives the slot for an out-parameter.
  T** Put() {
    Reset();
    return &FPtr;
  }
  // Takes over a reference without adding one.
  static TComPtr Attach(T* p) {
    TComPtr c;
    c.FPtr = p;
    return c;
  }
  void Swap(TComPtr& o) noexcept { std::swap(FPtr, o.FPtr); }
  T* Get() const { return FPtr; }
  T* operator->() const { return FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }
  bool operator==(const TComPtr& o) const { return FPtr == o.FPtr; }

 private:
  T* FPtr = nullptr;
};

template <class T, class... A>
TComPtr<T> MakeObject(A&&... a) {
  return TComPtr<T>(new T(std::forward<A>(a)...));
}

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };
constexpr uint32_t DEVICE_STATE_ACTIVE = 0x1;
constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr uint32_t CLSCTX_ALL = 0x17;

// The state an endpoint notification carries. Only the first channel volume is kept.
struct AUDIO_VOLUME_NOTIFICATION_DATA {
  BOOL bMuted = 0;
  float fMasterVolume = 0;
  uint32_t nChannels = 0;
  float afChannelVolumes[1] = {0};
};

struct IAudioEndpointVolumeCallback : virtual IUnknown {
  virtual HRESULT OnNotify(const AUDIO_VOLUME_NOTIFICATION_DATA* pNotify) = 0;
};

struct IAudioEndpointVolume : virtual IUnknown {
  virtual HRESULT RegisterControlChangeNotify(IAudioEndpointVolumeCallback* pNotify) = 0;
  virtual HRESULT UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* pNotify) = 0;
  virtual HRESULT GetChannelCount(uint32_t* pnChannelCount) = 0;
  virtual HRESULT SetMasterVolumeLevel(float fLevelDB) = 0;
  virtual HRESULT SetMasterVolumeLevelScalar(float fLevel) = 0;
  virtual HRESULT GetMasterVolumeLevel(float* pfLevelDB) = 0;
  virtual HRESULT GetMasterVolumeLevelScalar(float* pfLevel) = 0;
  virtual HRESULT SetMute(BOOL bMute) = 0;
  virtual HRESULT GetMute(BOOL* pbMute) = 0;
  virtual HRESULT VolumeStepUp() = 0;
  virtual HRESULT VolumeStepDown() = 0;
};

// Which interface Activate makes.
enum class TActivateKind { EndpointVolume, SessionManager2 };

// A device's properties, by the keys the system names them with.
enum class TPropertyKey {
  DeviceFriendlyName,  // the name a user knows the device by, whole ("Speakers (USB Audio)")
  AudioEndpointFormFactor,  // what the device is, an EndpointFormFactor as a decimal number
  DeviceEnumeratorName  // the bus it is on: "usb", "bluetooth", "pci"; empty when unknown
};
inline constexpr TPropertyKey PKEY_Device_FriendlyName = TPropertyKey::DeviceFriendlyName;
inline constexpr TPropertyKey PKEY_AudioEndpoint_FormFactor = TPropertyKey::AudioEndpointFormFactor;
inline constexpr TPropertyKey PKEY_Device_EnumeratorName = TPropertyKey::DeviceEnumeratorName;

// What an endpoint is, as the system numbers the kinds.
enum EndpointFormFactor : uint32_t {
  RemoteNetworkDevice = 0,
  Speakers = 1,
  LineLevel = 2,
  Headphones = 3,
  Microphone = 4,
  Headset = 5,
  Handset = 6,
  UnknownDigitalPassthrough = 7,
  SPDIF = 8,
  DigitalAudioDisplayDevice = 9,  // HDMI, DisplayPort
  UnknownFormFactor = 10,
};
constexpr uint32_t STGM_READ = 0x0;

struct IPropertyStore : virtual IUnknown {
  // E_INVALIDARG for a key the device does not have.
  virtual HRESULT GetValue(TPropertyKey key, std::string* value) = 0;
};

struct IMMDevice : virtual IUnknown {
  // Makes the interface of the given kind; ppInterface receives an IAudioEndpointVolume or an
  // IAudioSessionManager2 as an IUnknown (query it for the one asked for).
  virtual HRESULT Activate(TActivateKind kind, uint32_t clsctx, IUnknown** ppInterface) = 0;
  virtual HRESULT GetId(std::string* id) = 0;
  // DEVICE_STATE_ACTIVE while the device is there, DEVICE_STATE_NOTPRESENT once it is gone.
  virtual HRESULT GetState(uint32_t* pdwState) = 0;
  // The device's properties as they are now (read only).
  virtual HRESULT OpenPropertyStore(uint32_t stgmAccess, IPropertyStore** ppProperties) = 0;
};

struct IMMDeviceCollection : virtual IUnknown {
  virtual HRESULT GetCount(uint32_t* pcDevices) = 0;
  virtual HRESULT Item(uint32_t nDevice, IMMDevice** ppDevice) = 0;
};

constexpr uint32_t DEVICE_STATE_NOTPRESENT = 0x4;

// Told when output devices come and go and when the default output changes. An empty default id
// means there is no default output now (none is left, or the sound server has gone away).
struct IMMNotificationClient : virtual IUnknown {
  virtual HRESULT OnDeviceStateChanged(const std::string& DeviceId, uint32_t NewState) = 0;
  virtual HRESULT OnDeviceAdded(const std::string& DeviceId) = 0;
  virtual HRESULT OnDeviceRemoved(const std::string& DeviceId) = 0;
  virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, const std::string& DefaultDeviceId) = 0;
};

struct IMMDeviceEnumerator : virtual IUnknown {
  virtual HRESULT EnumAudioEndpoints(EDataFlow dataFlow, uint32_t stateMask, IMMDeviceCollection** ppDevices) = 0;
  virtual HRESULT GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role, IMMDevice** ppEndpoint) = 0;
  virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* pClient) = 0;
  virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* pClient) = 0;
};

// Where sound goes, as the desktop's own settings choose it: the default endpoint of a flow. The
// device enumerator implements it; Supported is false where the system offers programs no such
// choice (then every call fails with E_NOTIMPL).
struct IAudioEndpointRouting : virtual IUnknown {
  virtual bool Supported() = 0;
  virtual HRESULT SetDefaultEndpoint(const std::string& DeviceId, EDataFlow Flow) = 0;
};

// Creates the process's device enumerator (the instance-creation call). It works whether or not a
// sound server is running: its calls fail with AUDCLNT_E_SERVICE_NOT_RUNNING while none is, and
// its notification clients stay registered across the server going away and coming back.
HRESULT CreateDeviceEnumerator(uint32_t clsctx, IMMDeviceEnumerator** out);

// Waveform output devices: the output devices' names in endpoint order, in a fixed 32-character field.
constexpr uint32_t MMSYSERR_NOERROR = 0;
constexpr uint32_t MMSYSERR_BADDEVICEID = 2;
struct WAVEOUTCAPSW {
  char32_t szPname[32] = {};
};
uint32_t waveOutGetNumDevs();
uint32_t waveOutGetDevCaps(uintptr_t uDeviceID, WAVEOUTCAPSW* pwoc, uint32_t cbwoc);

}  // namespace audio
