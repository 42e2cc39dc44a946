// A shared library opened when first needed rather than linked: loading a large library costs
// every start its relocations, also where it is never used.
#pragma once

#include <mutex>
#include <string>

namespace sys {

class TSharedLibrary {
 public:
  explicit TSharedLibrary(std::string soname) : FName(std::move(soname)) {}
  TSharedLibrary(const TSharedLibrary&) = delete;
  TSharedLibrary& operator=(const TSharedLibrary&) = delete;
  // Stays loaded to the end: objects of its types may live on.
  ~TSharedLibrary() = default;

  // Opens it on the first call, from any thread; false (and Error() says why) when it cannot be.
  bool Open();
  // The function `name`, or null when the library or the function is missing.
  template <class F>
  F* Function(const char* name) {
    return reinterpret_cast<F*>(Symbol(name));
  }
  // Sets `fn` to the function `name` (null when missing); whether it was found.
  template <class F>
  bool Bind(F*& fn, const char* name) {
    fn = reinterpret_cast<F*>(Symbol(name));
    return fn != nullptr;
  }
  void* Symbol(const char* name);
  std::string Error();

 private:
  std::string FName, FError;
  std::once_flag FOnce;
  void* FHandle = nullptr;
};

}  // namespace sys
