#include "app/iconloader.h"

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>

#include "app/volumelist.h"
#include "platform/core/thread.h"
#include "platform/sys/fileicon.h"
#include "platform/sys/process.h"

namespace app {

namespace {

using TClock = std::chrono::steady_clock;
using TPicture = TIconLoader::TPicture;

// One source: "i" + icon path, or "x" + executable.
struct TEntry {
  bool known = false;
  bool decoding = false;  // by some worker now
  TPicture picture;
  std::list<std::string>::iterator used;  // its place in TState::order
};

struct TJob {
  TIconLoader::TSources sources;
  TIconLoader::TDone done;
};

struct TState {
  std::mutex m;
  std::condition_variable cv;  // jobs queued; a job done
  std::map<std::string, TEntry> known;
  std::list<std::string> order;  // the keys of known, the most recently asked for first
  std::deque<TJob> queue;
  int threads = 0, idle = 0, running = 0;
  std::vector<TClock::time_point> started;  // of the decodes under way
  int decodes = 0;
};

TState& S() {
  static TState* s = new TState;  // never destroyed: workers may outlive static teardown
  return *s;
}

// Lock held: the entry of a source, made when missing, as the most recently used.
TEntry& Use(TState& st, const std::string& key) {
  auto [it, made] = st.known.try_emplace(key);
  if (made) {
    st.order.push_front(key);
    it->second.used = st.order.begin();
  } else {
    st.order.splice(st.order.begin(), st.order, it->second.used);
  }
  return it->second;
}

size_t PictureBytes(const TPicture& p) { return p ? size_t(p->Width()) * size_t(p->Height()) * 4 : 0; }

// Lock held: forgets the least recently asked for sources that no row shows (their picture held by
// nothing but this cache, or none) until the rest fits the bounds; sources being decoded, and
// pictures rows show, stay.
void Trim(TState& st) {
  size_t bytes = 0;
  for (const auto& [key, e] : st.known)
    if (e.picture.use_count() == 1) bytes += PictureBytes(e.picture);
  for (auto it = st.order.end(); it != st.order.begin() && (bytes > TIconLoader::kKeptBytes ||
                                                              st.known.size() > size_t(TIconLoader::kKeptSources));) {
    --it;
    auto e = st.known.find(*it);
    if (!e->second.known || e->second.decoding || e->second.picture.use_count() > 1) continue;
    bytes -= e->second.picture ? PictureBytes(e->second.picture) : 0;
    st.known.erase(e);
    it = st.order.erase(it);
  }
}

// A picture no larger than TIconLoader::kMaxSide on either side: larger ones are scaled down by
// averaging the pixels each new one covers (with their alpha, so that edges keep their colour).
std::shared_ptr<gfx::TPngImage> Bounded(std::shared_ptr<gfx::TPngImage> png) {
  const int w = png->Width(), h = png->Height(), most = std::max(w, h);
  if (most <= TIconLoader::kMaxSide) return png;
  const int nw = std::max(1, w * TIconLoader::kMaxSide / most), nh = std::max(1, h * TIconLoader::kMaxSide / most);
  gfx::TBytes out(size_t(nw) * nh * 4);
  for (int y = 0; y < nh; ++y) {
    const int y0 = y * h / nh, y1 = std::max(y0 + 1, (y + 1) * h / nh);
    for (int x = 0; x < nw; ++x) {
      const int x0 = x * w / nw, x1 = std::max(x0 + 1, (x + 1) * w / nw);
      std::uint64_t r = 0, g = 0, b = 0, a = 0, n = 0;
      for (int sy = y0; sy < y1; ++sy) {
        const std::uint8_t* p = png->Row(sy) + size_t(x0) * 4;
        for (int sx = x0; sx < x1; ++sx, p += 4, ++n) {
          r += std::uint64_t(p[0]) * p[3];
          g += std::uint64_t(p[1]) * p[3];
          b += std::uint64_t(p[2]) * p[3];
          a += p[3];
        }
      }
      std::uint8_t* o = &out[(size_t(y) * nw + x) * 4];
      o[0] = a ? std::uint8_t((r + a / 2) / a) : 0;
      o[1] = a ? std::uint8_t((g + a / 2) / a) : 0;
      o[2] = a ? std::uint8_t((b + a / 2) / a) : 0;
      o[3] = std::uint8_t((a + n / 2) / n);
    }
  }
  auto small = std::make_shared<gfx::TPngImage>();
  small->SetPixels(nw, nh, out);
  return small;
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
    return Bounded(std::move(png));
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
    Use(st, k);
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
    if (!got) {
      // The last worker to go gives back what the decodes freed: the allocator keeps large blocks
      // freed on worker threads for later, megabytes a large picture.
      if (st.threads == 1) {
        l.unlock();
        sys::ReleaseFreedMemory();
        l.lock();
      }
      break;
    }
    TJob job = std::move(st.queue.front());
    st.queue.pop_front();
    TPicture answer;
    for (const std::string& key : KeysOf(job.sources)) {
      // Once per source, whoever asks: a decode under way is waited for.
      st.cv.wait(l, [&] {
        auto it = st.known.find(key);
        return it == st.known.end() || !it->second.decoding;
      });
      // Map entries stay put while others are added; one being decoded is never trimmed.
      TEntry& e = Use(st, key);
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
    Trim(st);  // the answer is held here: it stays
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
    Trim(st);  // pictures of rows that went since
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

size_t TIconLoader::Remembered() {
  std::lock_guard<std::mutex> l(S().m);
  return S().known.size();
}

int TIconLoader::DecodeCount() {
  std::lock_guard<std::mutex> l(S().m);
  return S().decodes;
}

void TIconLoader::Reset() {
  std::lock_guard<std::mutex> l(S().m);
  S().known.clear();
  S().order.clear();
  S().decodes = 0;
}

}  // namespace app
