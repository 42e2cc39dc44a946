#include "lumo/stringutils.h"

#include <algorithm>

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

std::string CopySpan(const std::string& Text, int FromPos, int ToPos, bool Exclusive) {
  if (Exclusive) {
    ++FromPos;
    --ToPos;
  }
  FromPos = std::max(FromPos, 1);
  ToPos = std::min(ToPos, static_cast<int>(Text.size()));
  if (ToPos < FromPos) return "";
  return Text.substr(static_cast<size_t>(FromPos - 1), static_cast<size_t>(ToPos - FromPos + 1));
}

std::string RemoveSpan(const std::string& Text, int FromPos, int ToPos) {
  int n = static_cast<int>(Text.size());
  std::string before = Text.substr(0, static_cast<size_t>(std::clamp(FromPos - 1, 0, n)));
  std::string after = ToPos < n ? Text.substr(static_cast<size_t>(std::max(ToPos, 0))) : "";
  return before + after;
}

}  // namespace lumo
