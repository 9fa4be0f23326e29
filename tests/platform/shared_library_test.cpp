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

// A table of functions filled in one call, each entry typed as declared.
struct MathFunctions {
  double (*cosine)(double) = nullptr;
  double (*power)(double, double) = nullptr;
  double (*root)(double) = nullptr;
};

TEST(SharedLibraryTest, FillsATableOfFunctionsInOneCall) {
  SharedLibrary library({"m", 6});
  MathFunctions f;
  ASSERT_TRUE(library.findAll({{"cos", f.cosine}, {"pow", f.power}, {"sqrt", f.root}})) << library.error();
  EXPECT_DOUBLE_EQ(f.cosine(0.0), 1.0);
  EXPECT_DOUBLE_EQ(f.power(2.0, 10.0), 1024.0);
  EXPECT_DOUBLE_EQ(f.root(81.0), 9.0);
  EXPECT_EQ(library.error(), "");
}

// A name missing anywhere in the table leaves the whole table empty and is
// the one the error names.
TEST(SharedLibraryTest, AMissingNameLeavesTheTableEmptyAndIsNamed) {
  struct Case {
    const char* library;
    const char* first;
    const char* second;
    const char* third;
    const char* says;
  };
  const Case cases[] = {
      {"libm.so.6", "quellbo_absent", "pow", "sqrt", "libm.so.6 lacks quellbo_absent"},
      {"libm.so.6", "cos", "pow", "quellbo_absent", "libm.so.6 lacks quellbo_absent"},
      {"libm.so.6", "cos", "quellbo_gone", "quellbo_absent", "libm.so.6 lacks quellbo_gone"},
      {"libquellbo-absent.so.1", "cos", "pow", "sqrt", "cannot load libquellbo-absent.so.1: "},
  };
  for (const Case& c : cases) {
    SharedLibrary library(c.library);
    MathFunctions f;
    f.cosine = [](double) { return -1.0; };
    EXPECT_FALSE(library.findAll({{c.first, f.cosine}, {c.second, f.power}, {c.third, f.root}})) << c.says;
    EXPECT_EQ(f.cosine, nullptr) << c.says;
    EXPECT_EQ(f.power, nullptr) << c.says;
    EXPECT_EQ(f.root, nullptr) << c.says;
    // The loader's own words follow "cannot load …: "; a missing name is the whole message.
    const Text says = c.says;
    const Text said = says.ends_with(": ") ? library.error().substr(0, says.size()) : library.error();
    EXPECT_EQ(said, says) << library.error();
  }
}

}  // namespace
}  // namespace quellbo::platform
