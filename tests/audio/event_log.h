// A thread-safe record of notifications as text lines, with waiting for a line to arrive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "audio/mmdeviceapi.h"

namespace testaudio {

class TEventLog {
 public:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> l(FLock);
    FLines.push_back(line);
    FCv.notify_all();
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> l(FLock);
    return FLines;
  }
  void Clear() {
    std::lock_guard<std::mutex> l(FLock);
    FLines.clear();
  }
  // Waits until a line satisfies pred; false after timeout.
  template <class P>
  bool WaitFor(P pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> l(FLock);
    return FCv.wait_for(l, timeout, [&] {
      for (const std::string& s : FLines)
        if (pred(s)) return true;
      return false;
    });
  }
  bool WaitForLine(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return WaitFor([&](const std::string& s) { return s == line; }, timeout);
  }

 private:
  std::mutex FLock;
  std::condition_variable FCv;
  std::vector<std::string> FLines;
};

template <class... A>
std::string Line(const A&... a) {
  std::ostringstream o;
  ((o << a << ' '), ...);
  std::string s = o.str();
  if (!s.empty()) s.pop_back();
  return s;
}

// Records the endpoint notifications: "added ID", "removed ID" and "default input ID" (unless only
// the default output is wanted) and "default ID" ("-" for none) of the multimedia role.
class TEndpointLog final : public audio::TInterfacedObject, public audio::IMMNotificationClient {
 public:
  explicit TEndpointLog(TEventLog& log, bool devices = true) : FLog(log), FDevices(devices) {}
  audio::HRESULT OnDeviceStateChanged(const std::string&, uint32_t) override { return audio::S_OK; }
  audio::HRESULT OnDeviceAdded(const std::string& id) override {
    if (FDevices) FLog.Add(Line("added", id));
    return audio::S_OK;
  }
  audio::HRESULT OnDeviceRemoved(const std::string& id) override {
    if (FDevices) FLog.Add(Line("removed", id));
    return audio::S_OK;
  }
  audio::HRESULT OnDefaultDeviceChanged(audio::EDataFlow flow, audio::ERole role, const std::string& id) override {
    if (role == audio::eMultimedia && (FDevices || flow == audio::eRender))
      FLog.Add(Line(flow == audio::eCapture ? "default input" : "default", id.empty() ? "-" : id));
    return audio::S_OK;
  }

 private:
  TEventLog& FLog;
  bool FDevices;
};

}  // namespace testaudio
