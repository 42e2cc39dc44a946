// String helpers of the component library. Positions are 1-based character positions.
#pragma once

#include <string>
#include <vector>

namespace lumo {

// The pieces between separators; the earliest separator found wins, an empty one never matches.
void SplitAtSeparators(const std::string& Text, const std::vector<std::string>& Separators,
                       std::vector<std::string>& Parts);
// Characters FromPos..ToPos (inclusive), or strictly between them when Exclusive.
std::string CopySpan(const std::string& Text, int FromPos, int ToPos, bool Exclusive);
// Text without the characters FromPos..ToPos.
std::string RemoveSpan(const std::string& Text, int FromPos, int ToPos);

}  // namespace lumo
