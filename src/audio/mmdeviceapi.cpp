/*
 * Turns the device layer's result codes into text and exceptions, and lists output devices through
 * the older wave-out calls. Failures are kept per thread, so RaiseLastResult must run on the
 * thread whose call failed, before another failure overwrites the code. The wave-out calls ask the
 * current backend afresh each time and keep no list between them.
 */
#include "audio/mmdeviceapi.h"

#include <cstdio>

#include "audio/audioservice.h"
#include "platform/sys/oserror.h"
#include "platform/sys/utf8.h"

namespace audio {

namespace {
thread_local HRESULT tLastResult = S_OK;

}  // namespace

std::string ResultText(HRESULT hr) {
  const char* text = nullptr;
  switch (hr) {
    case S_OK: text = "The operation completed successfully."; break;
    case E_NOTIMPL: text = "Not implemented."; break;
    case E_NOINTERFACE: text = "No such interface supported."; break;
    case E_POINTER: text = "Invalid pointer."; break;
    case E_FAIL: text = "Unspecified error."; break;
    case E_INVALIDARG: text = "The parameter is incorrect."; break;
    case E_NOTFOUND: text = "Element not found."; break;
    case AUDCLNT_E_DEVICE_INVALIDATED: text = "The audio endpoint device has been unplugged or removed."; break;
    case AUDCLNT_E_SERVICE_NOT_RUNNING: text = "The audio server is not running."; break;
    case AUDCLNT_E_TIMEOUT: text = "The audio server did not answer in time."; break;
    default: break;
  }
  char code[16];
  // The cast makes a negative code print as its plain 32-bit pattern: -2147467259 gives
  // 0x80004005.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  return text ? text : std::string("Unknown error ") + code + ".";
}

void SetLastResult(HRESULT hr) { tLastResult = hr; }
HRESULT GetLastResult() { return tLastResult; }

void RaiseLastResult() {
  HRESULT hr = tLastResult;
  if (Succeeded(hr)) hr = E_FAIL;  // a failure with no recorded code is still a failure
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  throw sys::EOSError(hr, ResultText(hr), code);
}

// Without a backend the count is 0, the same as having no devices.
uint32_t waveOutGetNumDevs() {
  std::shared_ptr<TAudioBackend> b = GetAudioBackend();
  return b ? static_cast<uint32_t>(b->DeviceDescriptions().size()) : 0;
}

uint32_t waveOutGetDevCaps(uintptr_t id, WAVEOUTCAPSW* caps, uint32_t size) {
  if (!caps || size < sizeof(WAVEOUTCAPSW)) return MMSYSERR_BADDEVICEID;
  std::shared_ptr<TAudioBackend> b = GetAudioBackend();
  // The list may have shrunk since the caller counted, so the index is checked against this copy;
  // no backend means an empty list, which rejects every id.
  std::vector<std::string> names = b ? b->DeviceDescriptions() : std::vector<std::string>{};
  if (id >= names.size()) return MMSYSERR_BADDEVICEID;
  *caps = WAVEOUTCAPSW{};
  // The name field holds 31 characters and the terminating zero.
  const std::string& name = names[id];
  // pos counts bytes and n counts characters, so a 40-character name stops at n = 31 and
  // szPname[31] keeps its zero.
  size_t pos = 0, n = 0;
  while (n < 31 && pos < name.size()) caps->szPname[n++] = sys::NextUtf8(name, pos);
  return MMSYSERR_NOERROR;
}

}  // namespace audio
