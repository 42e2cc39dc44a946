// Volume levels and mutes sent to the sound server away from the window thread. Each key (a
// session row's or the output's level or mute) has at most one write in flight and only its latest
// value waiting behind it, so the window never waits on the server, a drag does not flood it, and
// the last value asked for always arrives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/mmdeviceapi.h"

namespace app {

class TVolumeWriter {
 public:
  // Sends one level; runs on the writer's thread.
  using TSend = std::function<audio::HRESULT(float Level)>;
  // After the last level queued for a key has been sent: the first failure since the key became
  // busy, else S_OK. Runs on the writer's thread.
  using TSettled = std::function<void(int Key, audio::HRESULT Result)>;

  // Spacing: the least time between two writes of one key (a drag at the pointer's rate would
  // otherwise be a write per move); a level that comes sooner waits, the latest replacing it.
  explicit TVolumeWriter(TSettled Settled, std::chrono::milliseconds Spacing = std::chrono::milliseconds(0));
  // Sends what is still waiting, then ends its thread.
  ~TVolumeWriter();
  TVolumeWriter(const TVolumeWriter&) = delete;
  TVolumeWriter& operator=(const TVolumeWriter&) = delete;

  // Queues Level for Key, replacing a level of that key that has not been sent yet.
  void Write(int Key, float Level, TSend Send);
  // A level of Key is waiting or being sent.
  bool Busy(int Key) const;
  // The latest level given for Key while it is busy.
  std::optional<float> Pending(int Key) const;
  // Returns when nothing is waiting or being sent.
  void Wait() const;

 private:
  struct TSlot {
    float Level = 0;
    TSend Send;
    bool Waiting = false;
    audio::HRESULT Failure = audio::S_OK;
  };
  void Run();

  TSettled FSettled;
  const std::chrono::milliseconds FSpacing;
  mutable std::mutex FLock;
  mutable std::condition_variable FWake, FIdle;
  std::map<int, TSlot> FSlots;  // keys that are busy
  std::deque<int> FOrder;       // keys with a level waiting, oldest first
  // The earliest start of a key's next write, while its spacing lasts (also after it settled).
  std::map<int, std::chrono::steady_clock::time_point> FNotBefore;
  bool FStop = false;
  std::thread FThread;  // started by the first write
};

}  // namespace app
