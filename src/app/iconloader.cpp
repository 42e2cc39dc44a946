#include "app/iconloader.h"

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

#include "app/volumelist.h"
#include "platform/core/thread.h"
#include "platform/sys/fileicon.h"

namespace app {

namespace {

using TClock = std::chrono::steady_clock;
using TPicture = TIconLoader::TPicture;

// One source: "i" + icon path, or "x" + executable.
struct TEntry {
  bool known = false;
  bool decoding = false;  // by some worker now
  TPicture picture;
};

struct TJob {
  TIconLoader::TSources sources;
  TIconLoader::TDone done;
};

struct TState {
  std::mutex m;
  std::condition_variable cv;  // jobs queued; a job done
  std::map<std::string, TEntry> known;
  std::deque<TJob> queue;
  int threads = 0, idle = 0, running = 0;
  std::vector<TClock::time_point> started;  // of the decodes under way
  int decodes = 0;
};

TState& S() {
  static TState* s = new TState;  // never destroyed: workers may outlive static teardown
  return *s;
}

std::string KeyOfPath(const std::string& p) { return "i" + p; }
std::string KeyOfExe(const std::string& p) { return "x" + p; }

TPicture Decode(const std::string& key) {
  try {
    auto png = std::make_shared<gfx::TPngImage>();
    if (key[0] == 'i') {
      IconPathToPng(key.substr(1), *png);
    } else {
      std::error_code ec;
      const std::string file = key.substr(1);
      sys::TBytes bytes;
      if (!std::filesystem::is_regular_file(file, ec) || !sys::AssociatedIconPng(file, 0, bytes)) return nullptr;
      png->LoadFromBytes(bytes);
    }
    return png;
  } catch (const std::exception&) {
    return nullptr;  // the next source, then the glyph
  }
}

std::vector<std::string> KeysOf(const TIconLoader::TSources& s) {
  std::vector<std::string> keys;
  if (!s.iconPath.empty()) keys.push_back(KeyOfPath(s.iconPath));
  for (const std::string& e : s.executables) keys.push_back(KeyOfExe(e));
  return keys;
}

// The answer when every source is known: the first picture, or null; false while one is not.
bool Answer(TState& st, const std::vector<std::string>& keys, TPicture& out) {
  out = nullptr;
  for (const std::string& k : keys) {
    auto it = st.known.find(k);
    if (it == st.known.end() || !it->second.known) return false;
    if (it->second.picture) {
      out = it->second.picture;
      return true;
    }
  }
  return true;
}

void Worker(ui::TThread*) {
  TState& st = S();
  std::unique_lock<std::mutex> l(st.m);
  for (;;) {
    ++st.idle;
    const bool got = st.cv.wait_for(l, std::chrono::milliseconds(TIconLoader::kIdleMs), [&] { return !st.queue.empty(); });
    --st.idle;
    if (!got) break;
    TJob job = std::move(st.queue.front());
    st.queue.pop_front();
    TPicture answer;
    for (const std::string& key : KeysOf(job.sources)) {
      TEntry& e = st.known[key];  // map entries stay put while others are added
      st.cv.wait(l, [&] { return !e.decoding; });  // once per source, whoever asks
      if (!e.known) {
        const TClock::time_point at = TClock::now();
        e.decoding = true;
        st.started.push_back(at);
        ++st.running;
        l.unlock();
        TPicture p = Decode(key);
        l.lock();
        --st.running;
        st.started.erase(std::find(st.started.begin(), st.started.end(), at));
        ++st.decodes;
        e.known = true;
        e.decoding = false;
        e.picture = std::move(p);
        st.cv.notify_all();
      }
      if (e.picture) {
        answer = e.picture;
        break;
      }
    }
    l.unlock();
    // Blocks until the window thread ran it; refused when the program is ending.
    const bool handed = ui::Synchronize([&] { job.done(answer); });
    job = TJob{};
    l.lock();
    st.cv.notify_all();
    if (!handed) break;
  }
  --st.threads;
  st.cv.notify_all();
}

// Lock held: a further worker when none is free and fewer than the pool are decoding at a normal
// pace (the slow ones do not count).
void MaybeStartWorker(TState& st) {
  if (st.idle > 0 || st.threads >= TIconLoader::kMaxThreads) return;
  int busyNormal = 0;
  const TClock::time_point slow = TClock::now() - std::chrono::milliseconds(TIconLoader::kSlowMs);
  for (TClock::time_point t : st.started)
    if (t > slow) ++busyNormal;
  const int waiting = st.threads - st.running;  // between decodes, about to take the next job
  if (busyNormal + waiting >= TIconLoader::kPoolThreads) return;
  ++st.threads;
  auto* t = new ui::TAnonymousThread(Worker);
  t->FreeOnTerminate = true;
  t->Start();
}

}  // namespace

void TIconLoader::Request(const TSources& sources, TDone done) {
  TState& st = S();
  const std::vector<std::string> keys = KeysOf(sources);
  TPicture answer;
  {
    std::lock_guard<std::mutex> l(st.m);
    if (!Answer(st, keys, answer)) {
      st.queue.push_back({sources, std::move(done)});
      MaybeStartWorker(st);
      st.cv.notify_all();
      return;
    }
  }
  done(answer);
}

bool TIconLoader::WaitIdle(int timeoutMs) {
  TState& st = S();
  const TClock::time_point end = TClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> l(st.m);
      if (st.queue.empty() && st.running == 0 && st.idle == st.threads) return true;
    }
    if (TClock::now() > end) return false;
    ui::CheckSynchronize();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int TIconLoader::DecodeCount() {
  std::lock_guard<std::mutex> l(S().m);
  return S().decodes;
}

void TIconLoader::Reset() {
  std::lock_guard<std::mutex> l(S().m);
  S().known.clear();
  S().decodes = 0;
}

}  // namespace app
