#include "platform/sys/sound.h"

#include <canberra.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/sys/linux/sharedlib.h"

namespace sys {
namespace {

std::mutex gLock;  // the player
std::function<bool(const std::string&)> gPlayer;
ca_context* gContext = nullptr;  // made by the first sound, kept for the life of the process

// The sound theme's library is opened on the first sound: with its own libraries it was four of
// the ones every start loaded, for a sound that most sessions never play.
struct TCanberra {
  decltype(&ca_context_create) Create = nullptr;
  decltype(&ca_context_change_props) ChangeProps = nullptr;
  decltype(&ca_context_play) Play = nullptr;
};

const TCanberra* Canberra() {
  static const TCanberra* const functions = []() -> const TCanberra* {
    static TSharedLibrary lib("libcanberra.so.0");
    static TCanberra f;
    const bool all = lib.Bind(f.Create, "ca_context_create") & lib.Bind(f.ChangeProps, "ca_context_change_props") &
                     lib.Bind(f.Play, "ca_context_play");
    return all ? &f : nullptr;
  }();
  return functions;
}

// On the sounds' thread only.
bool PlayThroughTheme(const std::string& id) {
  const TCanberra* ca = Canberra();
  if (!ca) return false;
  if (!gContext) {
    if (ca->Create(&gContext) != CA_SUCCESS) {
      gContext = nullptr;
      return false;
    }
    ca->ChangeProps(gContext, CA_PROP_APPLICATION_NAME, "Volume Mixer", CA_PROP_APPLICATION_ID, "volume-mixer", nullptr);
  }
  // The feedback sound of a volume change is not itself a stream the mixer should list as an
  // application: it carries the event role like every system sound.
  return ca->Play(gContext, 0, CA_PROP_EVENT_ID, id.c_str(), CA_PROP_MEDIA_ROLE, "event", nullptr) == CA_SUCCESS;
}

}  // namespace

std::string SoundThemeEvent(const std::string& Name) {
  std::string n = Name;
  std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  struct Row {
    const char* name;
    const char* event;
  };
  static const Row rows[] = {
      {"NOTIFICATION", "audio-volume-change"}, {"SYSTEMASTERISK", "dialog-information"},
      {"SYSTEMEXCLAMATION", "dialog-warning"}, {"SYSTEMHAND", "dialog-error"},
      {"SYSTEMQUESTION", "dialog-question"},   {"SYSTEMNOTIFICATION", "message"},
      {".DEFAULT", "bell"},                    {"SYSTEMDEFAULT", "bell"},
  };
  for (const Row& r : rows)
    if (n == r.name) return r.event;
  return "bell";
}

namespace {
// The sounds' thread: one sound at a time, started by the first and never joined (it may be stuck
// in the sound library when the program ends).
struct TSoundThread {
  std::mutex lock;
  std::condition_variable wake;
  std::optional<std::string> next;
  bool busy = false;  // a sound is on its way
  bool started = false;
};
TSoundThread& Sounds() {
  static TSoundThread* t = new TSoundThread;  // never destroyed: the thread may outlive static teardown
  return *t;
}

void PlaySounds() {
  TSoundThread& t = Sounds();
  std::unique_lock<std::mutex> l(t.lock);
  for (;;) {
    t.wake.wait(l, [&] { return t.next.has_value(); });
    const std::string id = std::move(*t.next);
    t.next.reset();
    std::function<bool(const std::string&)> player;
    {
      std::lock_guard<std::mutex> pl(gLock);
      player = gPlayer;
    }
    l.unlock();
    player ? player(id) : PlayThroughTheme(id);
    l.lock();
    t.busy = false;
  }
}
}  // namespace

bool PlaySound(const std::string& Name, std::uintptr_t /*Module*/, std::uint32_t /*Flags*/) {
  if (Name.empty()) return false;
  TSoundThread& t = Sounds();
  std::lock_guard<std::mutex> l(t.lock);
  if (t.busy) return false;
  t.busy = true;
  t.next = SoundThemeEvent(Name);
  if (!t.started) {
    t.started = true;
    std::thread(PlaySounds).detach();
  }
  t.wake.notify_one();
  return true;
}

void SetSoundPlayer(std::function<bool(const std::string& EventId)> Player) {
  std::lock_guard<std::mutex> l(gLock);
  gPlayer = std::move(Player);
}

}  // namespace sys
