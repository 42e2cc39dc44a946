// String-array helpers of the utility library. Indices are 0-based.
#pragma once

#include <string>
#include <vector>

namespace vexo {

// Appends Value; returns its index (the old length).
int AddToStringArray(std::vector<std::string>& Items, const std::string& Value);
// The first index whose element equals Value exactly (letter case matters), or -1.
int IndexOfString(const std::vector<std::string>& Items, const std::string& Value);

}  // namespace vexo
