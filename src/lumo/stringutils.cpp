#include "lumo/stringutils.h"

#include <algorithm>

#include "platform/sys/utf8.h"

namespace lumo {

void SplitAtSeparators(const std::string& Text, const std::vector<std::string>& Separators,
                       std::vector<std::string>& Parts) {
  Parts.clear();
  std::string rest = Text;
  for (;;) {
    size_t best = std::string::npos, len = 0;
    for (const auto& sep : Separators) {
      if (sep.empty()) continue;
      size_t at = rest.find(sep);
      if (at < best) {
        best = at;
        len = sep.size();
      }
    }
    if (best == std::string::npos) {
      Parts.push_back(rest);
      return;
    }
    Parts.push_back(rest.substr(0, best));
    rest = rest.substr(best + len);
  }
}

namespace {
// Where the character at 1-based position Pos starts (the text's end when there are fewer).
// Positions count characters of the UTF-8 text; a malformed byte counts as one.
size_t ByteOfChar(const std::string& Text, int Pos) {
  size_t i = 0;
  for (int n = 1; n < Pos && i < Text.size(); ++n) sys::NextUtf8(Text, i);
  return i;
}
}  // namespace

std::string CopySpan(const std::string& Text, int FromPos, int ToPos, bool Exclusive) {
  if (Exclusive) {
    ++FromPos;
    --ToPos;
  }
  FromPos = std::max(FromPos, 1);
  if (ToPos < FromPos) return "";
  const size_t from = ByteOfChar(Text, FromPos), to = ByteOfChar(Text, ToPos + 1);
  return Text.substr(from, to - from);
}

std::string RemoveSpan(const std::string& Text, int FromPos, int ToPos) {
  const size_t before = ByteOfChar(Text, std::max(FromPos, 1));
  const size_t after = ToPos < 1 ? 0 : ByteOfChar(Text, ToPos + 1);
  return Text.substr(0, before) + Text.substr(after);
}

}  // namespace lumo
