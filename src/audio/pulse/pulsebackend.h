// The device layer on a PulseAudio server (or PipeWire's PulseAudio server): sinks are the output
// devices, sink inputs are the streams (each client's sink inputs on a sink are one session). The
// cache follows the server's change events on libpulse's threaded mainloop.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "audio/audiobackend.h"
#include "platform/sys/fileicon.h"

#include <pulse/pulseaudio.h>

namespace audio {

// The display name of the system sounds' session.
extern const char* const kSystemSoundsName;

class TPulseBackend final : public TAudioBackend {
 public:
  // Connects to server (empty: libpulse's default, which honours PULSE_SERVER) and loads the cache;
  // null when that fails within timeoutMs.
  static std::shared_ptr<TPulseBackend> Connect(const std::string& server = "", int timeoutMs = 5000);
  ~TPulseBackend() override;

  HRESULT WriteDeviceVolume(const std::string& id, const std::vector<float>& channels) override;
  HRESULT WriteDeviceMute(const std::string& id, bool mute) override;
  HRESULT WriteStreamVolume(uint32_t index, const std::vector<float>& channels) override;
  HRESULT WriteStreamMute(uint32_t index, bool mute) override;
  HRESULT WriteStreamDisplayName(uint32_t index, const std::string& name) override;
  HRESULT WriteStreamIconPath(uint32_t index, const std::string& path) override;
  bool CanRoute() const override { return true; }
  HRESULT WriteDefaultDevice(const std::string& id, EDataFlow flow) override;
  HRESULT WriteStreamDevice(uint32_t index, const std::string& device) override;
  float LevelFromDecibels(float db) const override;
  float DecibelsFromLevel(float level) const override;

  void DefaultUnknown(const std::string& named) override;
  void TakeOver(TAudioBackend& lost) override;
  // Tests: the server's own news of a new default go unheard from here on, as if lost.
  void IgnoreServerEvents() { FIgnoreServerEvents = true; }

  // How long a setter waits for the server before it fails; a server that takes longer is given up
  // like one that went away (the setter's request stays with it, and is asked again of the next
  // connection to it: see TakeOver).
  static constexpr int kOperationTimeoutMs = 3000;
  // Looks at a named but never described default output before the connection is made again.
  static constexpr int kNamedButUnseenLooks = 3;

  // The stream a sink input makes (exposed for tests of the property mapping). Its icon is the
  // name the stream gives (the window looks it up in the user's theme when it draws it, off the
  // mainloop's thread). A stream that names no icon takes its program's desktop entry's; one whose
  // name is only its binary's (what the client library fills in) takes the entry's name.
  using TFindEntry =
      std::function<sys::TDesktopEntry(const std::string& appId, const std::vector<std::string>& commands)>;

  // peerPid: the process id the server itself knows for the stream's connection (0: none); it
  // wins over the id the stream claims for itself.
  static TStreamInfo StreamFromProperties(uint32_t index, const std::string& device, uint32_t client,
                                          pa_proplist* props, const TFindEntry& findEntry = nullptr,
                                          uint32_t peerPid = 0);
  // The process id a server knows of a client's connection from its own end of the socket, not from
  // what the client says: PipeWire's security properties, for its native clients (for those of its
  // PulseAudio server they name that server). 0 when none.
  static uint32_t PeerPid(pa_proplist* clientProps);
  // What a sink or source is (exposed for tests): from its active port's type and name, else the
  // form factor it states, else what its flow usually is; and the bus it is on.
  static EndpointFormFactor FormFactorOf(pa_proplist* props, const char* activePortName, int activePortType,
                                         EDataFlow flow);

 private:
  TPulseBackend();
  bool Start(const std::string& server, int timeoutMs);
  // Waits (mainloop locked) until op has finished; false on a lost connection or a timeout.
  bool Await(pa_operation* op);
  // A change asked of the server: the last one of each target (a device's or stream's volume or
  // mute) is kept until the server confirms it.
  struct TWrite {
    enum TKind { DeviceVolume, DeviceMute, StreamVolume, StreamMute } kind = DeviceVolume;
    std::string device;
    EDataFlow flow = eRender;  // the device's
    uint32_t stream = 0;
    std::vector<float> channels;
    bool mute = false;
    // The stream's owner when it was asked: the same index on another server is another stream.
    uint32_t pid = 0;
    std::string name;
    std::tuple<int, std::string, uint32_t> Target() const { return {kind, device, stream}; }
  };
  HRESULT Send(const TWrite& w);
  // Runs a success-reporting operation and then re-reads what it changed, so that the cache is
  // current when a setter returns; a server that does not answer in time is given up.
  template <class Start, class Refresh>
  HRESULT RunSet(Start start, Refresh refresh);
  bool ContextReady() const;
  sys::TDesktopEntry ResolveEntry(const std::string& appId, const std::vector<std::string>& commands);

  static void OnContextState(pa_context* c, void* self);
  static void OnSubscription(pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* self);
  static void OnSinkInfo(pa_context* c, const pa_sink_info* i, int eol, void* self);
  static void OnSourceInfo(pa_context* c, const pa_source_info* i, int eol, void* self);
  static void OnSinkInputInfo(pa_context* c, const pa_sink_input_info* i, int eol, void* self);
  static void OnClientInfo(pa_context* c, const pa_client_info* i, int eol, void* self);
  // A stream not linked to an output yet is read again, sooner at first, then every 2 s: PipeWire
  // links some (native clients') without any news of it.
  void LookAgainLater(uint32_t stream);
  void StopLookingAgain(uint32_t stream);
  // Reads a client the cache does not know, then the stream that names it (which waits for it).
  void LookUpClient(pa_context* c, uint32_t client, uint32_t stream);
  static void OnServerInfo(pa_context* c, const pa_server_info* i, void* self);

  pa_threaded_mainloop* FLoop = nullptr;
  // The last read DefaultUnknown asked for, and when: one still unanswered after a setter's time-out
  // means the server no longer answers this connection, which is then given up (and made again).
  pa_operation* FDefaultRead = nullptr;
  std::chrono::steady_clock::time_point FDefaultReadAt;
  // Looks in a row, a second or so apart, that found the server naming a default output it never
  // described after it had answered every read.
  int FNamedButUnseen = 0;
  // A default this connection set and the server has not named yet (mainloop thread; by flow):
  // PipeWire's server names it a moment after it said the change was done, and may tell no one.
  // Its info is read again every kAskedDefaultLookMs until it does. After kAskedDefaultLooks the
  // connection is given up and made again: PipeWire's server has been seen to go on naming the
  // old default to this connection alone, while it named the new one to every new client.
  std::string FAskedDefault[2];
  int FAskedDefaultLooks = 0;
  pa_time_event* FAskedDefaultTimer = nullptr;
  static constexpr int kAskedDefaultLookMs = 100;
  static constexpr int kAskedDefaultLooks = 15;
  void LookForAskedDefault();
  std::chrono::steady_clock::time_point FLastLook;
  pa_context* FContext = nullptr;
  // Mainloop thread only:
  std::map<uint32_t, std::string> FSinkNames;
  std::map<uint32_t, std::string> FSourceNames;  // inputs, not the outputs' monitors
  std::map<std::string, sys::TDesktopEntry> FEntryCache;
  std::map<uint32_t, uint32_t> FPeerPids;  // by client index: PeerPid (0 for none)
  struct TUnlinked {
    pa_time_event* timer = nullptr;
    int looks = 0;
  };
  std::map<uint32_t, TUnlinked> FUnlinked;  // streams with no output yet, by index
  std::atomic<bool> FIgnoreServerEvents{false};  // set from a test's thread
  // The server's instance, from its info: a new server has another.
  std::atomic<uint32_t> FCookie{0};
  std::mutex FUnconfirmedLock;
  std::map<std::tuple<int, std::string, uint32_t>, TWrite> FUnconfirmed;
};

}  // namespace audio
