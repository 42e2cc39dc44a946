// String-array helpers of the component library. Indices are 0-based.
#pragma once

#include <string>
#include <vector>

namespace lumo {

// Items with Value at Index; the elements from Index on move up by one.
void InsertString(std::vector<std::string>& Items, int Index, const std::string& Value);

}  // namespace lumo
