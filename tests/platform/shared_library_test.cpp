#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quellbo::platform {
namespace {

TEST(SharedLibraryTest, FindsAFunctionThatWorks) {
  SharedLibrary library("libm.so.6");
  double (*cosine)(double) = nullptr;
  ASSERT_TRUE(library.find("cos", cosine)) << library.error();
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(library.error(), "");
}

TEST(SharedLibraryTest, ANameAndVersionOpenUnderTheSystemsFileName) {
  SharedLibrary library({"m", 6});
  double (*cosine)(double) = nullptr;
  ASSERT_TRUE(library.find("cos", cosine)) << library.error();
  SharedLibrary absent({"quellbo-absent", 1});
  EXPECT_FALSE(absent.find("anything", cosine));
  EXPECT_EQ(absent.error().rfind("cannot load libquellbo-absent.so.1: ", 0), 0u) << absent.error();
}

TEST(SharedLibraryTest, SaysWhatIsMissing) {
  struct Case {
    const char* library;
    const char* function;
    const char* says;
  };
  const Case cases[] = {
      {"libquellbo-absent.so.1", "anything", "cannot load libquellbo-absent.so.1: "},
      {"libm.so.6", "quellbo_absent", "libm.so.6 lacks quellbo_absent"},
  };
  for (const Case& c : cases) {
    SharedLibrary library(c.library);
    void (*function)() = nullptr;
    EXPECT_FALSE(library.find(c.function, function)) << c.library;
    EXPECT_EQ(function, nullptr);
    EXPECT_EQ(library.error().rfind(c.says, 0), 0u) << library.error();
  }
}

}  // namespace
}  // namespace quellbo::platform
