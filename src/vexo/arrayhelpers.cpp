/*
 * Appends to a string vector and searches it by a linear scan; duplicates are kept, and a search
 * finds the first one.
 */
#include "vexo/arrayhelpers.h"

#include <algorithm>

namespace vexo {

int AddToStringArray(std::vector<std::string>& Items, const std::string& Value) {
  Items.push_back(Value);
  return static_cast<int>(Items.size()) - 1;
}

int IndexOfString(const std::vector<std::string>& Items, const std::string& Value) {
  auto it = std::find(Items.begin(), Items.end(), Value);
  return it == Items.end() ? -1 : static_cast<int>(it - Items.begin());
}

}  // namespace vexo
