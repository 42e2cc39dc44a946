// The pictures of session rows, decoded away from the window thread. A row shows its fallback
// glyph at once; the picture replaces it when its decode has finished. Each source (an icon path,
// an executable) is decoded once while it is remembered, results and failures alike, by a few
// worker threads that end when idle; a decode that runs past kSlowMs no longer holds up the others
// (a further worker takes the queue), and no picture is larger than kMaxSide. What no row shows is
// remembered within bounds (the sources asked for last kept first), so that memory stays bounded
// whatever programs come and go.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/pictures.h"

namespace app {

class TIconLoader {
 public:
  // Shared by every row showing it; pictures are not changed in place.
  using TPicture = std::shared_ptr<gfx::TPngImage>;
  // What a row's picture is made from, tried in this order: the session's icon path ("file" or
  // "file,index"), then the executables of its process.
  struct TSources {
    std::string iconPath;
    std::vector<std::string> executables;
  };
  using TDone = std::function<void(TPicture)>;

  // Done runs on the window thread with the first source's picture, or null when none gives one;
  // before Request returns when every source is already known. Window thread only.
  static void Request(const TSources& sources, TDone done);
  // Waits (running the window thread's hand-offs) until nothing is queued or being decoded.
  static bool WaitIdle(int timeoutMs);
  // How many sources have been decoded (not answered from what was known).
  static int DecodeCount();
  // Forgets what was decoded (tests).
  static void Reset();

  static constexpr int kPoolThreads = 2;  // decoding at once while none is slow
  static constexpr int kMaxThreads = 6;   // slow ones included
  static constexpr int kSlowMs = 2000;
  static constexpr int kIdleMs = 500;  // a worker with nothing to do ends after this
  static constexpr int kMaxSide = 256;  // larger pictures are scaled down
  // Remembered beyond what rows show: pictures of at most this many bytes together, and at most
  // this many sources in all (failures included).
  static constexpr size_t kKeptBytes = size_t(2) << 20;
  static constexpr int kKeptSources = 256;
  // Sources remembered now (tests).
  static size_t Remembered();
};

}  // namespace app
