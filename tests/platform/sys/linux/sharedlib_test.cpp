/*
 * Opens the real maths library and a library that does not exist through TSharedLibrary, and
 * checks a call through the returned pointer, null for failed lookups, and the error text.
 */
#include "platform/sys/linux/sharedlib.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

TEST(SharedLibrary, OpensOnFirstUseAndSaysWhyItCannot) {
  TSharedLibrary math("libm.so.6");
  auto* cosine = math.Function<double(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(math.Function<void()>("no_such_function_here"), nullptr);
  // A failed symbol lookup leaves the error text empty.
  EXPECT_EQ(math.Error(), "");

  TSharedLibrary missing("libno-such-library.so.0");
  EXPECT_FALSE(missing.Open());
  EXPECT_EQ(missing.Function<void()>("anything"), nullptr);
  EXPECT_NE(missing.Error().find("libno-such-library.so.0"), std::string::npos) << missing.Error();
}

}  // namespace
}  // namespace sys
