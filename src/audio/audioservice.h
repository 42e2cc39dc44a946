// The process's connection to the sound server. The device enumerator it hands out outlives any one
// connection: while no server answers its calls fail with AUDCLNT_E_SERVICE_NOT_RUNNING, and its
// endpoint notification clients stay registered. When the connection is lost they are told (every
// device removed, no default), and while any client is registered the service connects again by
// itself, first after kFirstRetryMs and then every kRetryMs, and at once when the server's socket
// is made anew (a server starting); a new connection is announced the same way (every device
// added, then the default).
#pragma once

#include <functional>
#include <memory>

#include "audio/audiobackend.h"

namespace audio {

// The current connection. The first call connects; later calls never wait for a server: while
// clients are registered the reconnection runs in the background, otherwise a call tries once
// more when the last try is kRetryMs old. Null (or disconnected) when no server answers.
std::shared_ptr<TAudioBackend> GetAudioBackend();

// Makes backend the process's connection (tests: a simulated server), as if the service had just
// connected to it; later reconnections get backend again while it is connected. Null restores the
// sound server of the environment and drops the current connection.
void SetAudioBackend(std::shared_ptr<TAudioBackend> backend);

// How a connection is made (null: to the sound server of the environment). For tests of the
// reconnection: the function is called from the service's thread.
using TAudioConnector = std::function<std::shared_ptr<TAudioBackend>()>;
void SetAudioConnector(TAudioConnector connector);

inline constexpr int kFirstRetryMs = 250;
inline constexpr int kRetryMs = 1000;

}  // namespace audio
