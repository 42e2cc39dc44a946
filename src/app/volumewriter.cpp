#include "app/volumewriter.h"

namespace app {

TVolumeWriter::TVolumeWriter(TSettled Settled, std::chrono::milliseconds Spacing)
    : FSettled(std::move(Settled)), FSpacing(Spacing) {}

TVolumeWriter::~TVolumeWriter() {
  {
    std::lock_guard l(FLock);
    FStop = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TVolumeWriter::Write(int Key, float Level, TSend Send) {
  {
    std::lock_guard l(FLock);
    TSlot& s = FSlots[Key];
    s.Level = Level;
    s.Send = std::move(Send);
    if (!s.Waiting) {
      s.Waiting = true;
      FOrder.push_back(Key);
    }
    if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
  }
  FWake.notify_all();
}

bool TVolumeWriter::Busy(int Key) const {
  std::lock_guard l(FLock);
  return FSlots.count(Key) != 0;
}

std::optional<float> TVolumeWriter::Pending(int Key) const {
  std::lock_guard l(FLock);
  auto it = FSlots.find(Key);
  if (it == FSlots.end()) return std::nullopt;
  return it->second.Level;
}

void TVolumeWriter::Wait() const {
  std::unique_lock l(FLock);
  FIdle.wait(l, [this] { return FSlots.empty(); });
}

void TVolumeWriter::Run() {
  std::unique_lock l(FLock);
  for (;;) {
    FWake.wait(l, [this] { return FStop || !FOrder.empty(); });
    if (FOrder.empty()) return;  // stopping, and everything has been sent
    // The oldest key whose spacing has passed; at the end nothing waits for its spacing.
    const auto now = std::chrono::steady_clock::now();
    auto due = FOrder.begin();
    auto soonest = std::chrono::steady_clock::time_point::max();
    for (; due != FOrder.end() && !FStop; ++due) {
      const auto spaced = FNotBefore.find(*due);
      if (spaced == FNotBefore.end() || spaced->second <= now) break;
      soonest = std::min(soonest, spaced->second);
    }
    if (due == FOrder.end()) {
      FWake.wait_until(l, soonest);
      continue;
    }
    const int key = *due;
    FOrder.erase(due);
    std::erase_if(FNotBefore, [&](const auto& spaced) { return spaced.second <= now; });
    if (FSpacing.count() > 0) FNotBefore[key] = now + FSpacing;
    TSlot& slot = FSlots[key];
    const float level = slot.Level;
    TSend send = std::move(slot.Send);
    slot.Waiting = false;
    l.unlock();
    audio::HRESULT hr = audio::E_FAIL;
    try {
      hr = send(level);
    } catch (...) {  // a sender reports by its result; nothing may end this thread
    }
    send = nullptr;
    l.lock();
    TSlot& done = FSlots[key];
    if (audio::Failed(hr) && audio::Succeeded(done.Failure)) done.Failure = hr;
    if (done.Waiting) continue;  // a newer level follows; it settles the key
    const audio::HRESULT result = done.Failure;
    done.Failure = audio::S_OK;
    l.unlock();
    // Still busy while it is told, so that Wait() returns only after it has been told.
    if (FSettled) FSettled(key, result);
    l.lock();
    if (!FSlots[key].Waiting) FSlots.erase(key);
    if (FSlots.empty()) FIdle.notify_all();
  }
}

}  // namespace app
