// ASCII letter-case helpers for names the system compares without regard to case.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace sys {

// The user's decimal separator (from LC_ALL, LC_NUMERIC or LANG), "." when there is none. The
// process's own numeric locale stays "C", so that the numbers of stored files read the same
// everywhere.
std::string UserDecimalSeparator();

// a / b rounded half to even, on integers (b > 0).
inline std::int64_t DivRoundHalfEven(std::int64_t a, std::int64_t b) {
  const bool negative = a < 0;
  const std::uint64_t n = negative ? 0 - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a);
  const std::uint64_t d = static_cast<std::uint64_t>(b);
  std::uint64_t q = n / d;
  const std::uint64_t r = n % d;
  if (2 * r > d || (2 * r == d && (q & 1))) ++q;
  return negative ? -static_cast<std::int64_t>(q) : static_cast<std::int64_t>(q);
}

inline std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Without the spaces, tabs and line ends around it.
inline std::string_view TrimAscii(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

inline bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace sys
