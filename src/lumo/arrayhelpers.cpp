#include "lumo/arrayhelpers.h"

#include <algorithm>

namespace lumo {

void InsertString(std::vector<std::string>& Items, int Index, const std::string& Value) {
  // An index past either end lands at that end, instead of writing outside the array.
  Index = std::clamp(Index, 0, static_cast<int>(Items.size()));
  Items.insert(Items.begin() + Index, Value);
}

}  // namespace lumo
