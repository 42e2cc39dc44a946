#include "app/volumewriter.h"

namespace app {

TVolumeWriter::TVolumeWriter(TSettled Settled) : FSettled(std::move(Settled)) {}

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

void TVolumeWriter::Wait() const {
  std::unique_lock l(FLock);
  FIdle.wait(l, [this] { return FSlots.empty(); });
}

void TVolumeWriter::Run() {
  std::unique_lock l(FLock);
  for (;;) {
    FWake.wait(l, [this] { return FStop || !FOrder.empty(); });
    if (FOrder.empty()) return;  // stopping, and everything has been sent
    const int key = FOrder.front();
    FOrder.pop_front();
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
