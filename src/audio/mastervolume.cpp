/*
 * Reads and controls the sound system in two ways: one manager wraps an endpoint's master volume,
 * the other wraps the first audio session on the default output that passes a test. Free functions
 * find endpoints, describe them and choose the default. Notifications reach an event object, pass
 * through its delivery link to the attached manager, and from there go to the handlers. The link
 * lets a manager be freed while a notification is still being delivered, so managers end through
 * Free. Most property accessors raise on a failed call, while lookups and registration report
 * failure in their return value.
 */
#include "audio/mastervolume.h"

#include "platform/sys/process.h"
#include "platform/sys/strings.h"
#include "platform/sys/utf8.h"

namespace vexo {

using namespace audio;

namespace {

// Raises the operating-system error exception for a failed call.
void Check(HRESULT hr) {
  if (Failed(hr)) {
    // RaiseLastResult takes no argument, so the code has to be stored first for the exception to
    // carry it.
    SetLastResult(hr);
    RaiseLastResult();
  }
}

// Turns a missing interface into an E_POINTER exception. The returned pointer is borrowed: the
// smart pointer passed in keeps the reference and must outlive its use.
template <class T>
T* Need(const TComPtr<T>& p) {
  if (!p) {
    SetLastResult(E_POINTER);
    RaiseLastResult();
  }
  return p.Get();
}

// Strips only the space character from both ends; tabs and line breaks stay. For "  ab " b is 2
// and e is 3, so substr(2, 2) gives "ab". An empty or all-blank string has no first non-space, and
// the npos test returns "" before the subtraction is used.
std::string TrimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

}  // namespace

// ---- TDeliveryLink ----

void TDeliveryLink::Attach(void* owner) {
  std::lock_guard<std::mutex> l(FLock);
  FOwner = owner;
}

// Cuts the owner off and settles who deletes it. True means no delivery is under way and the
// caller must delete now, in which case deleter is dropped unused. False means a delivery is still
// running; deleter is kept and the last Leave runs it, so the caller must not touch the owner
// again.
bool TDeliveryLink::Detach(std::function<void()> deleter) {
  std::lock_guard<std::mutex> l(FLock);
  FOwner = nullptr;
  if (FInFlight == 0) return true;
  FDeleter = std::move(deleter);
  return false;
}

// Ends one delivery. With two in flight the first Leave takes the count to 1 and does nothing
// more; the second takes it to 0 and picks up the deleter, if Detach left one.
void TDeliveryLink::Leave() {
  std::function<void()> deleter;
  {
    std::lock_guard<std::mutex> l(FLock);
    if (--FInFlight == 0) deleter = std::move(FDeleter);
  }
  // Runs after the lock is released, because deleting the owner may drop the last reference to the
  // object that holds this link and its mutex.
  if (deleter) deleter();
}

// ---- TSystemAudioManager ----

HRESULT TAudioSystemEvent::OnNotify(const AUDIO_VOLUME_NOTIFICATION_DATA* pNotify) {
  // A null notification is ignored but still answered with S_OK. The data is copied before
  // delivery, so the handler path works on its own structure and not on the system's.
  if (pNotify) {
    AUDIO_VOLUME_NOTIFICATION_DATA data = *pNotify;
    Link.Deliver([&](void* m) { static_cast<TSystemAudioManager*>(m)->NotifyReceived(data); });
  }
  return S_OK;
}

TSystemAudioManager::TSystemAudioManager() {
  // The result is not looked at: without an output device the manager is still built, with a null
  // endpoint. Registration then returns false, and the accessors raise through Endpoint.
  GetDefaultEndpointVolume(FVolumeIntSys);
  FEvent = MakeObject<TAudioSystemEvent>();
  FEvent->Link.Attach(this);
}

TSystemAudioManager::TSystemAudioManager(TComPtr<IAudioEndpointVolume> Endpoint) : FVolumeIntSys(std::move(Endpoint)) {
  FEvent = MakeObject<TAudioSystemEvent>();
  FEvent->Link.Attach(this);
}

TSystemAudioManager::~TSystemAudioManager() = default;

// The only proper end of a manager. Unregistering comes first and needs FVolumeIntSys, so the
// pointer is cleared after it. The object is deleted here or, when a notification is still being
// delivered, by the last Leave; either way the caller's pointer is dead on return.
void TSystemAudioManager::Free() {
  if (FRegistered) UnRegisterEventNotifier();
  FVolumeIntSys = nullptr;
  if (FEvent->Link.Detach([this] { delete this; })) delete this;
}

// The common gate of the accessors: the pointer is borrowed from FVolumeIntSys and never null,
// since a missing endpoint raises E_NOTFOUND instead.
IAudioEndpointVolume* TSystemAudioManager::Endpoint() {
  if (!FVolumeIntSys) {
    SetLastResult(E_NOTFOUND);  // there was no output device
    RaiseLastResult();
  }
  return FVolumeIntSys.Get();
}

float TSystemAudioManager::Volume() {
  float v = 0;
  Check(Endpoint()->GetMasterVolumeLevelScalar(&v));
  return v;
}

void TSystemAudioManager::SetVolume(float value) { Check(Endpoint()->SetMasterVolumeLevelScalar(value)); }

float TSystemAudioManager::VolumeNonScalar() { return Volume(); }

void TSystemAudioManager::SetVolumeNonScalar(float decibels) { Check(Endpoint()->SetMasterVolumeLevel(decibels)); }

bool TSystemAudioManager::Mute() {
  BOOL m = 0;
  Check(Endpoint()->GetMute(&m));
  return m != 0;
}

void TSystemAudioManager::SetMute(bool value) { Check(Endpoint()->SetMute(value ? 1 : 0)); }

uint32_t TSystemAudioManager::Channels() {
  uint32_t n = 0;
  Check(Endpoint()->GetChannelCount(&n));
  return n;
}

void TSystemAudioManager::VolumeUp() { Check(Endpoint()->VolumeStepUp()); }
void TSystemAudioManager::VolumeDown() { Check(Endpoint()->VolumeStepDown()); }

bool TSystemAudioManager::RegisterEventNotifier() {
  bool ok = FVolumeIntSys && Succeeded(FVolumeIntSys->RegisterControlChangeNotify(FEvent.Get()));
  FRegistered = ok;
  // Read after registering, so a change made between the two steps is in the snapshot or arrives
  // as a notification. Reading first would leave a gap in which a change could go unseen.
  ReadLastEvent();
  return ok;
}

bool TSystemAudioManager::UnRegisterEventNotifier() {
  bool ok = FVolumeIntSys && Succeeded(FVolumeIntSys->UnregisterControlChangeNotify(FEvent.Get()));
  // Cleared even when the system refuses, so Free does not try a second time.
  FRegistered = false;
  return ok;
}

void TSystemAudioManager::ReadLastEvent() {
  // The snapshot is taken under the lock that NotifyReceived takes, so a notification arriving
  // meanwhile is compared with the whole snapshot, never with half of it. A device that cannot be
  // read keeps the previous snapshot: registering reports its result, it does not raise.
  std::lock_guard<std::mutex> l(FLock);
  if (!FVolumeIntSys) return;
  // The three values go into locals and reach FLastEvent only once all the reads have succeeded,
  // so the snapshot never mixes new values with old ones.
  BOOL mute = 0;
  float volume = 0;
  uint32_t channels = 0;
  if (Failed(FVolumeIntSys->GetMute(&mute)) || Failed(FVolumeIntSys->GetMasterVolumeLevelScalar(&volume)) ||
      Failed(FVolumeIntSys->GetChannelCount(&channels)))
    return;
  FLastEvent.bMuted = mute ? 1 : 0;
  FLastEvent.fMasterVolume = volume;
  FLastEvent.nChannels = channels;
}

// Compares a notification with the last known state and calls only the handlers concerned. With a
// snapshot of 0.5, unmuted, 2 channels, a notification of 0.5, muted, 2 channels leaves the
// channel handler alone and calls the volume handler with 0.5 and true.
void TSystemAudioManager::NotifyReceived(const AUDIO_VOLUME_NOTIFICATION_DATA& data) {
  bool channelsChanged, volumeChanged;
  TChannelsChange onChannels;
  TSysVolumeChange onVolume;
  {
    std::lock_guard<std::mutex> l(FLock);
    channelsChanged = data.nChannels != FLastEvent.nChannels;
    // A comparison with a NaN is false, so a NaN on either side counts as a change.
    volumeChanged = !(data.fMasterVolume == FLastEvent.fMasterVolume) || (data.bMuted != 0) != (FLastEvent.bMuted != 0);
    // Stored as it came, not reduced to 0 or 1; the comparison above therefore tests both sides
    // against zero, so that two different nonzero values both count as muted.
    FLastEvent.bMuted = data.bMuted;
    FLastEvent.fMasterVolume = data.fMasterVolume;
    FLastEvent.nChannels = data.nChannels;
    // The handlers are copied under the lock so that they can be called after it is released.
    onChannels = FChannelsChange;
    onVolume = FVolumeChanged;
  }
  // Handlers run without the lock: they may wait for a thread that is reading this manager.
  if (channelsChanged && onChannels) onChannels(this, static_cast<int>(data.nChannels));
  if (volumeChanged && onVolume) onVolume(this, data.fMasterVolume, data.bMuted != 0);
}

// ---- unit routines for the output row ----

bool GetDefaultEndpointVolume(TComPtr<IAudioEndpointVolume>& Volume) {
  // Cleared first, and set again only at the very end through the local v, so a false return
  // always leaves the caller with null.
  Volume = nullptr;
  TComPtr<IMMDeviceEnumerator> en;
  TComPtr<IMMDevice> dev;
  TComPtr<IUnknown> made;
  if (Failed(CreateDeviceEnumerator(CLSCTX_INPROC_SERVER, en.Put()))) return false;
  if (Failed(en->GetDefaultAudioEndpoint(eRender, eConsole, dev.Put()))) return false;
  if (Failed(dev->Activate(TActivateKind::EndpointVolume, CLSCTX_INPROC_SERVER, made.Put()))) return false;
  TComPtr<IAudioEndpointVolume> v;
  if (Failed(QueryInterface(made.Get(), v.Put()))) return false;
  Volume = v;
  return true;
}

// Appends to Names without clearing it. A device whose capabilities cannot be read is skipped, so
// a position in the list need not be the device number: if device 1 of 0 to 2 fails, device 2
// lands at index 1 of a list that began empty.
void GetOutputDeviceNames(std::vector<std::string>& Names) {
  uint32_t n = waveOutGetNumDevs();
  for (uint32_t i = 0; i < n; ++i) {
    WAVEOUTCAPSW caps;
    if (waveOutGetDevCaps(i, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
    std::string name;
    // The name ends at the first zero or after 32 units, whichever comes first, so a name that
    // fills the array is not read past its end.
    for (size_t k = 0; k < 32 && caps.szPname[k] != 0; ++k) sys::AppendUtf8(name, caps.szPname[k]);
    Names.push_back(TrimBlanks(name));
  }
}

// Any failure on the way, including having no default output, gives an empty string; nothing is
// raised.
std::string GetDefaultOutputFriendlyName() {
  TComPtr<IMMDeviceEnumerator> en;
  TComPtr<IMMDevice> def;
  TComPtr<audio::IPropertyStore> props;
  std::string name;
  if (Failed(CreateDeviceEnumerator(CLSCTX_ALL, en.Put()))) return "";
  if (Failed(en->GetDefaultAudioEndpoint(eRender, eConsole, def.Put()))) return "";
  if (Failed(def->OpenPropertyStore(audio::STGM_READ, props.Put()))) return "";
  if (Failed(props->GetValue(audio::PKEY_Device_FriendlyName, &name))) return "";
  return TrimBlanks(name);
}

// The form factor decides first and the bus only where it says nothing special. Headphones on
// "bluetooth" are therefore Headphones, while plain speakers on "bluetooth" become Bluetooth and a
// microphone on "usb" becomes Usb. The bus is compared exactly, in lower case.
TDeviceKind DeviceKindOf(audio::EndpointFormFactor FormFactor, const std::string& Bus) {
  switch (FormFactor) {
    case audio::Headphones: return TDeviceKind::Headphones;
    case audio::Headset:
    case audio::Handset: return TDeviceKind::Headset;
    case audio::DigitalAudioDisplayDevice: return TDeviceKind::Hdmi;
    case audio::SPDIF:
    case audio::UnknownDigitalPassthrough: return TDeviceKind::Digital;
    default: break;
  }
  if (Bus == "bluetooth") return TDeviceKind::Bluetooth;
  if (Bus == "usb") return TDeviceKind::Usb;
  return FormFactor == audio::Microphone ? TDeviceKind::Microphone : TDeviceKind::Speakers;
}

char32_t DeviceKindGlyph(TDeviceKind Kind) {
  switch (Kind) {
    case TDeviceKind::Headphones: return 0xE7F6;
    case TDeviceKind::Headset: return 0xE95B;
    case TDeviceKind::Hdmi: return 0xE7F4;
    case TDeviceKind::Digital: return 0xE8D6;
    case TDeviceKind::Usb: return 0xE88E;
    case TDeviceKind::Bluetooth: return 0xE702;
    case TDeviceKind::Microphone: return 0xE720;
    case TDeviceKind::Speakers: break;
  }
  // Reached by Speakers, which breaks out of the switch, and by any value outside the enumeration.
  return 0xE7F5;
}

// Lists the active endpoints of one flow. A failure before the loop returns an empty list, which
// callers cannot tell from having no devices.
std::vector<TAudioDevice> GetAudioDevices(audio::EDataFlow Flow) {
  std::vector<TAudioDevice> out;
  TComPtr<IMMDeviceEnumerator> en;
  TComPtr<IMMDeviceCollection> all;
  uint32_t count = 0;
  if (Failed(CreateDeviceEnumerator(CLSCTX_ALL, en.Put()))) return out;
  if (Failed(en->EnumAudioEndpoints(Flow, DEVICE_STATE_ACTIVE, all.Put())) || Failed(all->GetCount(&count))) return out;
  // Asked once for the whole list. It is empty when there is no default, and then no device with
  // an id of its own is marked as one.
  const std::string def = GetDefaultDeviceId(Flow);
  for (uint32_t i = 0; i < count; ++i) {
    TComPtr<IMMDevice> d;
    TComPtr<audio::IPropertyStore> props;
    TAudioDevice dev;
    // The id is what the other routines find a device by, so an entry without one is left out.
    // Missing properties, in contrast, only lead to the fallbacks below.
    if (Failed(all->Item(i, d.Put())) || Failed(d->GetId(&dev.Id))) continue;
    std::string formFactor, bus;
    if (Succeeded(d->OpenPropertyStore(audio::STGM_READ, props.Put()))) {
      props->GetValue(audio::PKEY_Device_FriendlyName, &dev.Name);
      props->GetValue(audio::PKEY_AudioEndpoint_FormFactor, &formFactor);
      props->GetValue(audio::PKEY_Device_EnumeratorName, &bus);
    }
    dev.Name = TrimBlanks(dev.Name);
    // A device without a readable name shows its id, so the name is not blank as long as the id is
    // not.
    if (dev.Name.empty()) dev.Name = dev.Id;
    uint32_t ff = Flow == eCapture ? audio::Microphone : audio::Speakers;
    // Only one or two digits are accepted, so stoul can neither throw nor overflow. Anything else
    // keeps the default for the flow. A number beyond the enumeration, such as "99", is then
    // capped to UnknownFormFactor, which leaves the choice to the bus and finally to Speakers.
    if (!formFactor.empty() && formFactor.size() < 3 && formFactor.find_first_not_of("0123456789") == std::string::npos)
      ff = static_cast<uint32_t>(std::stoul(formFactor));
    dev.Kind = DeviceKindOf(static_cast<audio::EndpointFormFactor>(std::min<uint32_t>(ff, audio::UnknownFormFactor)), bus);
    dev.Default = dev.Id == def;
    out.push_back(std::move(dev));
  }
  return out;
}

namespace {
// Routing is an optional interface of the enumerator object itself. The result is null when the
// enumerator cannot be made or does not offer it, so callers must test it.
TComPtr<audio::IAudioEndpointRouting> Routing() {
  TComPtr<IMMDeviceEnumerator> en;
  TComPtr<audio::IAudioEndpointRouting> r;
  if (Succeeded(CreateDeviceEnumerator(CLSCTX_ALL, en.Put()))) QueryInterface(static_cast<IUnknown*>(en.Get()), r.Put());
  return r;
}
}  // namespace

bool CanChooseDevices() {
  TComPtr<audio::IAudioEndpointRouting> r = Routing();
  return r && r->Supported();
}

void SetDefaultDevice(const std::string& Id, audio::EDataFlow Flow) {
  TComPtr<audio::IAudioEndpointRouting> r = Routing();
  // Without the routing interface this raises E_NOTIMPL; CanChooseDevices lets a caller find out
  // beforehand.
  Check(r ? r->SetDefaultEndpoint(Id, Flow) : E_NOTIMPL);
}

// Uses the eConsole role, as the default endpoint volume does, so both speak of the same output
// when Flow is eRender. An empty string means no default or a failed call.
std::string GetDefaultDeviceId(audio::EDataFlow Flow) {
  TComPtr<IMMDeviceEnumerator> en;
  TComPtr<IMMDevice> def;
  std::string id;
  if (Failed(CreateDeviceEnumerator(CLSCTX_ALL, en.Put()))) return "";
  if (Failed(en->GetDefaultAudioEndpoint(Flow, eConsole, def.Put())) || Failed(def->GetId(&id))) return "";
  return id;
}

// Looks the id up among the active endpoints of both flows, so an unplugged or disabled device
// gives false even if its id is right.
bool GetEndpointVolume(const std::string& Id, TComPtr<IAudioEndpointVolume>& Volume) {
  Volume = nullptr;
  TComPtr<IMMDeviceEnumerator> en;
  TComPtr<IMMDeviceCollection> all;
  uint32_t count = 0;
  if (Failed(CreateDeviceEnumerator(CLSCTX_ALL, en.Put()))) return false;
  if (Failed(en->EnumAudioEndpoints(audio::eAll, DEVICE_STATE_ACTIVE, all.Put())) || Failed(all->GetCount(&count)))
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    TComPtr<IMMDevice> d;
    TComPtr<IUnknown> made;
    std::string id;
    // An entry that cannot be read is passed over like one with another id; once the id matches, a
    // failure ends the search with false.
    if (Failed(all->Item(i, d.Put())) || Failed(d->GetId(&id)) || id != Id) continue;
    if (Failed(d->Activate(TActivateKind::EndpointVolume, CLSCTX_INPROC_SERVER, made.Put()))) return false;
    return Succeeded(QueryInterface(made.Get(), Volume.Put()));
  }
  return false;
}

// The result is a position in the system's list of active render endpoints, or -1. It is not an
// index into the result of GetAudioDevices, which skips unreadable entries: if entry 0 were
// skipped there, index 1 here would be element 0 there.
int GetDefaultOutputIndex() {
  TComPtr<IMMDeviceEnumerator> en;
  TComPtr<IMMDevice> def;
  TComPtr<IMMDeviceCollection> all;
  std::string defId;
  uint32_t count = 0;
  if (Failed(CreateDeviceEnumerator(CLSCTX_ALL, en.Put()))) return -1;
  if (Failed(en->GetDefaultAudioEndpoint(eRender, eConsole, def.Put()))) return -1;
  if (Failed(def->GetId(&defId))) return -1;
  if (Failed(en->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, all.Put()))) return -1;
  if (Failed(all->GetCount(&count))) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    TComPtr<IMMDevice> d;
    std::string id;
    if (Failed(all->Item(i, d.Put())) || Failed(d->GetId(&id))) return -1;
    if (sys::SameTextAscii(id, defId)) return static_cast<int>(i);
  }
  return -1;
}

// ---- TAppAudioManager ----

namespace {
// Gives the session events a typed manager. The cast is valid because the TAppAudioManager
// constructor attaches its own pointer; attaching an owner of another type would break it.
template <class F>
void DeliverTo(TDeliveryLink& link, F f) {
  link.Deliver([&](void* m) { f(static_cast<TAppAudioManager*>(m)); });
}
}  // namespace

// The pattern of all the session events: the general handler hears the kind of change first, then
// the specific handler gets the values. Either may be unset, and the system is answered S_OK
// regardless. The last parameter, the context of the change, is ignored, so changes made through
// this manager are reported like anyone else's.
HRESULT TAudioSessionEvents::OnDisplayNameChanged(const std::string& name, const void*) {
  DeliverTo(Link, [&](TAppAudioManager* m) {
    if (auto n = m->OnNotifyChange()) n(m, TAudioNotifyKind::DisplayName);
    if (auto e = m->OnDisplayNameChange()) e(m, name);
  });
  return S_OK;
}

HRESULT TAudioSessionEvents::OnIconPathChanged(const std::string& path, const void*) {
  DeliverTo(Link, [&](TAppAudioManager* m) {
    if (auto n = m->OnNotifyChange()) n(m, TAudioNotifyKind::IconPath);
    if (auto e = m->OnIconChange()) e(m, path);
  });
  return S_OK;
}

HRESULT TAudioSessionEvents::OnSimpleVolumeChanged(float volume, BOOL mute, const void*) {
  DeliverTo(Link, [&](TAppAudioManager* m) {
    if (auto n = m->OnNotifyChange()) n(m, TAudioNotifyKind::SimpleVolume);
    if (auto e = m->OnVolumeChange()) e(m, volume, mute != 0);
  });
  return S_OK;
}

HRESULT TAudioSessionEvents::OnChannelVolumeChanged(uint32_t count, const float* channels, uint32_t changed,
                                                    const void*) {
  // Only the first channel's volume is passed on, beside the count; a null array or a count of 0
  // gives 0.0 instead of a read through a bad pointer.
  float first = channels && count > 0 ? channels[0] : 0.0f;
  DeliverTo(Link, [&](TAppAudioManager* m) {
    if (auto n = m->OnNotifyChange()) n(m, TAudioNotifyKind::ChannelVolume);
    if (auto e = m->OnChannelVolumeChange()) e(m, static_cast<int>(count), first, static_cast<int>(changed));
  });
  return S_OK;
}

HRESULT TAudioSessionEvents::OnGroupingParamChanged(const TGroupingParam* param, const void*) {
  DeliverTo(Link, [&](TAppAudioManager* m) {
    if (auto n = m->OnNotifyChange()) n(m, TAudioNotifyKind::GroupingParam);
    // The pointer is handed on as it came, so a handler must be ready for null if the system sends
    // it.
    if (auto e = m->OnGroupingChanged()) e(m, param);
  });
  return S_OK;
}

HRESULT TAudioSessionEvents::OnStateChanged(AudioSessionState state) {
  DeliverTo(Link, [&](TAppAudioManager* m) {
    if (auto n = m->OnNotifyChange()) n(m, TAudioNotifyKind::State);
    if (auto e = m->OnStateChanged()) e(m, state);
  });
  return S_OK;
}

HRESULT TAudioSessionEvents::OnSessionDisconnected(AudioSessionDisconnectReason reason) {
  DeliverTo(Link, [&](TAppAudioManager* m) {
    if (auto n = m->OnNotifyChange()) n(m, TAudioNotifyKind::Disconnect);
    if (auto e = m->OnDisconnectChange()) e(m, reason);
  });
  return S_OK;
}

HRESULT TAudioSessionEvents::OnMediaNameChanged(const std::string& name) {
  DeliverTo(Link, [&](TAppAudioManager* m) {
    if (auto n = m->OnNotifyChange()) n(m, TAudioNotifyKind::MediaName);
    if (auto e = m->OnMediaNameChange()) e(m, name);
  });
  return S_OK;
}

// Prepares the event object but does not look for a session; that is left to ConnectMixer, which
// CreateApp calls once the test is in place.
TAppAudioManager::TAppAudioManager() : FTest(&OwnProcessTest) {
  FEvents = MakeObject<TAudioSessionEvents>();
  FEvents->Link.Attach(this);
}

TAppAudioManager::~TAppAudioManager() = default;

TAppAudioManager* TAppAudioManager::CreateApp() { return CreateApp(&OwnProcessTest); }

// The caller owns the result and ends it with Free. Finding no session is not an error: the
// manager is returned with FConnected false. The test must be set before ConnectMixer, which
// searches with it.
TAppAudioManager* TAppAudioManager::CreateApp(TChannelTestProc ChannelTest) {
  auto* m = new TAppAudioManager();
  m->FTest = ChannelTest;
  try {
    m->ConnectMixer();
  } catch (...) {
    // Free and not delete, so that the event object's link is detached from the manager before it
    // goes; the exception then continues to the caller.
    m->Free();
    throw;
  }
  return m;
}

// Same order as in the master volume manager: unregister while FSessionCtrl is still held, release
// the interfaces, then delete now or leave it to the last Leave.
void TAppAudioManager::Free() {
  if (FRegistered) UnRegisterEventNotifier();
  FVolumeInt = nullptr;
  FSessionCtrl = nullptr;
  if (FEvents->Link.Detach([this] { delete this; })) delete this;
}

// FConnected becomes true only when both the session and its volume interface are there, so it
// stays false if the step between raises.
void TAppAudioManager::ConnectMixer() {
  FConnected = false;
  if (FindAudioSession(FSessionCtrl, FTest)) {
    if (!LoadVolumeController()) RaiseLastResult();
    FConnected = true;
  }
}

// The volume is another interface of the same session object, so it has to be fetched anew
// whenever FSessionCtrl changes. The old one is dropped first, so a failure does not leave the
// volume of an earlier session behind.
bool TAppAudioManager::LoadVolumeController() {
  FVolumeInt = nullptr;
  if (!FSessionCtrl) {
    SetLastResult(E_POINTER);
    return false;
  }
  return Succeeded(QueryInterface(FSessionCtrl.Get(), FVolumeInt.Put()));
}

// Reports failure by returning false, also when there is no session, where the property accessors
// would raise.
bool TAppAudioManager::RegisterEventNotifier() {
  bool ok = FSessionCtrl && Succeeded(FSessionCtrl->RegisterAudioSessionNotification(FEvents.Get()));
  FRegistered = ok;
  return ok;
}

bool TAppAudioManager::UnRegisterEventNotifier() {
  bool ok = FSessionCtrl && Succeeded(FSessionCtrl->UnregisterAudioSessionNotification(FEvents.Get()));
  FRegistered = false;
  return ok;
}

IAudioSessionControl2* TAppAudioManager::Control() { return Need(FSessionCtrl); }
ISimpleAudioVolume* TAppAudioManager::SimpleVolume() { return Need(FVolumeInt); }

float TAppAudioManager::Volume() {
  float v = 0;
  Check(SimpleVolume()->GetMasterVolume(&v));
  return v;
}
// The null argument is the event context: the change carries no mark of who made it.
void TAppAudioManager::SetVolume(float value) { Check(SimpleVolume()->SetMasterVolume(value, nullptr)); }

bool TAppAudioManager::Mute() {
  BOOL m = 0;
  Check(SimpleVolume()->GetMute(&m));
  return m != 0;
}
void TAppAudioManager::SetMute(bool value) { Check(SimpleVolume()->SetMute(value ? 1 : 0, nullptr)); }

std::string TAppAudioManager::DisplayName() {
  std::string s;
  Check(Control()->GetDisplayName(&s));
  return s;
}
void TAppAudioManager::SetDisplayName(const std::string& value) { Check(Control()->SetDisplayName(value, nullptr)); }

std::string TAppAudioManager::IconPath() {
  std::string s;
  Check(Control()->GetIconPath(&s));
  return s;
}
void TAppAudioManager::SetIconPath(const std::string& value) { Check(Control()->SetIconPath(value, nullptr)); }

// The extras are optional, so the result is null when there is no session or the session does not
// offer them.
TComPtr<audio::IAudioSessionExtras> TAppAudioManager::Extras() const {
  TComPtr<audio::IAudioSessionExtras> x;
  if (FSessionCtrl) QueryInterface(FSessionCtrl.Get(), x.Put());
  return x;
}

std::string TAppAudioManager::MediaName() {
  std::string s;
  // A session without extras, or no session at all, gives an empty name, whereas DisplayName
  // raises without a session. A call that is made and fails still raises.
  if (auto x = Extras()) Check(x->GetMediaName(&s));
  return s;
}

AudioSessionState TAppAudioManager::State() {
  AudioSessionState s = audio::AudioSessionStateInactive;
  Check(Control()->GetState(&s));
  return s;
}

uint32_t TAppAudioManager::ProcessID() {
  uint32_t pid = 0;
  Check(Control()->GetProcessId(&pid));
  return pid;
}

std::string TAppAudioManager::SessionIdentifier() {
  std::string s;
  Check(Control()->GetSessionIdentifier(&s));
  return s;
}

std::string TAppAudioManager::SessionInstanceIdentifier() {
  std::string s;
  Check(Control()->GetSessionInstanceIdentifier(&s));
  return s;
}

// Routing is required here, unlike the extras behind MediaName: a session that does not offer it
// makes Check raise.
std::string TAppAudioManager::DeviceId() {
  TComPtr<audio::IAudioSessionRouting> r;
  std::string id;
  Check(QueryInterface(static_cast<IUnknown*>(Control()), r.Put()));
  Check(r->GetEndpointId(&id));
  return id;
}

void TAppAudioManager::MoveToDevice(const std::string& Id) {
  TComPtr<audio::IAudioSessionRouting> r;
  Check(QueryInterface(static_cast<IUnknown*>(Control()), r.Put()));
  Check(r->MoveToEndpoint(Id));
}

// ---- finding a session ----

bool FindAudioSession(TComPtr<IAudioSessionControl2>& Session, TChannelTestProc Test) {
  Session = nullptr;
  TComPtr<IMMDeviceEnumerator> en;
  TComPtr<IMMDevice> dev;
  TComPtr<IUnknown> made;
  TComPtr<IAudioSessionManager2> mgr;
  TComPtr<IAudioSessionEnumerator> sessions;
  int count = 0;
  if (Failed(CreateDeviceEnumerator(CLSCTX_INPROC_SERVER, en.Put()))) return false;
  // Searches the eMultimedia default, while the volume routines above use eConsole. Windows keeps
  // a default per role, so the two can be different devices.
  if (Failed(en->GetDefaultAudioEndpoint(eRender, eMultimedia, dev.Put()))) return false;
  if (Failed(dev->Activate(TActivateKind::SessionManager2, CLSCTX_INPROC_SERVER, made.Put()))) return false;
  if (Failed(QueryInterface(made.Get(), mgr.Put()))) return false;
  if (Failed(mgr->GetSessionEnumerator(sessions.Put())) || Failed(sessions->GetCount(&count))) return false;
  for (int i = 0; i < count; ++i) {
    TComPtr<IAudioSessionControl> ctl;
    // A session that cannot be fetched is skipped, so one bad entry does not hide those after it.
    if (Failed(sessions->GetSession(i, ctl.Put()))) continue;
    // The first session that passes wins, in the system's order. A null Test accepts nothing, so
    // the search then ends with false.
    if (Succeeded(QueryInterface(ctl.Get(), Session.Put())) && Test && Test(Session.Get())) return true;
  }
  return false;
}

// Accepts the session whose process id is that of the running program. A null session or a failed
// query counts as no match, so the search simply moves on.
bool OwnProcessTest(IAudioSessionControl2* SessionControl2) {
  uint32_t pid = 0;
  return SessionControl2 && Succeeded(SessionControl2->GetProcessId(&pid)) &&
         pid == static_cast<uint32_t>(sys::CurrentProcessId());
}

}  // namespace vexo
