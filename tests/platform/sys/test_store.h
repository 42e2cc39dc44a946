// A registry store's place of one test's own, empty at the start and removed at the end: a folder
// on Linux, a key of the user's on Windows (where removing the folder would leave the keys).
#pragma once

#include <string>

namespace sys::test {

class TTestStorePlace {
 public:
  // name: unique within the run (the process id is added).
  explicit TTestStorePlace(const std::string& name);
  ~TTestStorePlace();
  TTestStorePlace(const TTestStorePlace&) = delete;
  TTestStorePlace& operator=(const TTestStorePlace&) = delete;
  const std::string& Place() const { return FPlace; }

 private:
  void Remove() const;
  std::string FPlace;
};

}  // namespace sys::test
