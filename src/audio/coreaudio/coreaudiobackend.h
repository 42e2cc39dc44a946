// The device layer on Windows's own audio (Core Audio): the render endpoints are the output
// devices, each audio session of an endpoint one stream of a session of its own. Every call into
// the system is made on a thread of the backend's in the multithreaded apartment; the system's
// notifications, which arrive on threads of its own, are handed to that thread, and the cache's
// notifier passes them on as on every other platform.
#pragma once

#include <memory>

#include "audio/audiobackend.h"

struct IMMDeviceEnumerator;  // the system's

namespace audio {

// A connection through enumerator (null: the system's own, made on the backend's thread) with its
// cache loaded; null when the audio service is not running or does not answer within timeoutMs.
// The backend holds its own reference to the enumerator.
std::shared_ptr<TAudioBackend> ConnectToCoreAudio(::IMMDeviceEnumerator* enumerator, int timeoutMs);

}  // namespace audio
