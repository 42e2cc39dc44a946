// Environment variables a test changes, put back when it ends.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Copies the named variables into strings at construction, since getenv's pointer may not outlive
// a later setenv; the destructor then sets or unsets each one.
class SavedEnv {
 public:
  explicit SavedEnv(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      const char* v = std::getenv(n);
      // Unset stays distinct from set but empty: the destructor unsets the former.
      saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~SavedEnv() {
    for (auto& [n, v] : saved) v ? setenv(n.c_str(), v->c_str(), 1) : unsetenv(n.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};
