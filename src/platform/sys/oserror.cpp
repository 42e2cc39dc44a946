/*
 * Builds the exception's text from a code, a message and an optional context, and keeps the code
 * beside it for callers that branch on it.
 */
#include "platform/sys/oserror.h"

#include <cerrno>
#include <cstring>

namespace sys {

namespace {
std::string Describe(int code, const std::string& context) {
  char buf[256];
#ifdef _WIN32
  strerror_s(buf, sizeof buf, code);
  const char* msg = buf;
#else
  // The GNU strerror_r returns the message (possibly not in buf).
  const char* msg = strerror_r(code, buf, sizeof buf);
#endif
  std::string s = "System Error. Code: " + std::to_string(code) + ". " + msg;
  if (!context.empty()) s += " (" + context + ")";
  return s;
}
}  // namespace

EOSError::EOSError(int code, const std::string& context) : std::runtime_error(Describe(code, context)), FCode(code) {}

// Code 5, message "Denied" and context "open" give "System Error. Code: 5. Denied (open)".
EOSError::EOSError(int code, const std::string& message, const std::string& context)
    : std::runtime_error("System Error. Code: " + std::to_string(code) + ". " + message +
                         (context.empty() ? "" : " (" + context + ")")),
      FCode(code) {}

// errno is taken as an argument, before Describe runs, so building the message cannot change the
// reported code.
void RaiseLastOSError(const std::string& context) { throw EOSError(errno, context); }

}  // namespace sys
