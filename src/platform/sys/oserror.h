// The operating-system error exception: a system error code with its readable message.
#pragma once

#include <stdexcept>
#include <string>

namespace sys {

class EOSError : public std::runtime_error {
 public:
  EOSError(int code, const std::string& context);
  // For codes that are not errno values: the caller gives the readable message.
  EOSError(int code, const std::string& message, const std::string& context);
  int ErrorCode() const { return FCode; }

 private:
  int FCode;
};

// Raises EOSError for errno (the calling thread's last error).
[[noreturn]] void RaiseLastOSError(const std::string& context = "");

}  // namespace sys
