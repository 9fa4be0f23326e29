#include "platform/marker_text.h"

#include <gtest/gtest.h>

namespace quellbo::platform {
namespace {

// "中" is D6 D0 and "文" is CE C4, so "中文" hides the pair D0 CE, which no
// marker may match.
constexpr const char* kHiddenPair = "\xD0\xCE";

TEST(MarkerTextTest, TextAfterMarker) {
  struct Case {
    Text text;
    Text marker;
    int pos;
    bool ignoreCase;
    Text expected;
  };
  const Case cases[] = {
      {"k: v: w", ": ", 0, false, "w"},
      {"k: v: w", ": ", -1, false, "v: w"},
      {"k: v: w", ": ", -3, false, "w"},
      // pos >= 0 keeps the last pos bytes out of the search.
      {"k: v: w", ": ", 1, false, "v: w"},
      {"k: v: w", ": ", 7, false, ""},
      {"k: v: w", ": ", 100, false, ""},
      {"k: v: w", ": ", -100, false, ""},
      {"k: v: w", ": ", INT_MIN, false, ""},
      {"k: v: w", ": ", INT_MAX, false, ""},
      // The default never takes a marker on the last byte.
      {"a=", "=", 0, false, ""},
      {"a=b", "=", 0, false, "b"},
      {"a=b=", "=", 0, false, "b="},
      {"Key: a; KEY: b", "key: ", 0, true, "b"},
      {"Key: a; KEY: b", "key: ", 0, false, ""},
      {"中文=文", "文", 0, false, "=文"},
      {"中文", kHiddenPair, 0, false, ""},
      {"", "a", 0, false, ""},
      {"ab", "abc", 0, false, ""},
      {"ab", "abc", -1, false, ""},
      {"a\xD6", "\xD6", -1, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textAfterMarker(c.text, c.marker, c.pos, c.ignoreCase), c.expected)
        << c.text << " / " << c.marker << " / " << c.pos;
  }
}

TEST(MarkerTextTest, TextBeforeMarker) {
  struct Case {
    Text text;
    Text marker;
    int pos;
    bool ignoreCase;
    Text expected;
  };
  const Case cases[] = {
      {"Set-Cookie: a", ": ", 0, false, "Set-Cookie"},
      {"Set-Cookie", ": ", 0, false, ""},
      {"a:b:c", ":", 0, false, "a"},
      {"a:b:c", ":", 1, false, "a"},
      {"a:b:c", ":", 3, false, "a:b"},
      {"a:b:c", ":", 9, false, ""},
      // pos < 0 searches backwards; -1 counts as 0.
      {"a:b:c", ":", -1, false, "a:b"},
      {"a:b:", ":", -1, false, "a"},
      {"a:b:c", ":", -2, false, "a"},
      {"a:b:c", ":", -5, false, ""},
      {"a:b:c", ":", INT_MIN, false, ""},
      {"xAy", "a", 0, true, "x"},
      {"xAy", "a", 0, false, ""},
      {"中文x", kHiddenPair, 0, false, ""},
      {"中文x文", "文", -1, false, "中"},
      {"中文x文y", "文", -1, false, "中文x"},
      {"", ":", 0, false, ""},
      {"ab", "abc", 0, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textBeforeMarker(c.text, c.marker, c.pos, c.ignoreCase), c.expected)
        << c.text << " / " << c.marker << " / " << c.pos;
  }
}

TEST(MarkerTextTest, TextBetween) {
  struct Case {
    Text text;
    Text left;
    Text right;
    int pos;
    bool ignoreCase;
    Text expected;
  };
  const Case cases[] = {
      {"Set-Cookie: a=1; path=/", "Set-Cookie:", ";", 0, false, " a=1"},
      {"x=\"v\";", "=#引号", "#引号", 0, false, "v"},
      {"\"content\":\"a#b\"", "#引号content#引号:#引号", "#引号", 0, false, "a#b"},
      {"ab", "a", "b", 0, false, ""},
      {"ab", "b", "x", 0, false, ""},
      {"ab", "x", "b", 0, false, ""},
      // The right marker is searched after the left one.
      {"a]b[c]", "[", "]", 0, false, "c"},
      {"[1][2]", "[", "]", 2, false, "2"},
      {"[1][2]", "[", "]", -5, false, "1"},
      {"[1][2]", "[", "]", 99, false, ""},
      {"<A>x</a>", "<a>", "</A>", 0, true, "x"},
      {"<A>x</a>", "<a>", "</A>", 0, false, ""},
      {"中文中文", kHiddenPair, "中", 0, false, ""},
      {"【群消息】【123】", "【", "】", 3, false, "123"},
      {"", "a", "b", 0, false, ""},
      {"ab", "abc", "b", 0, false, ""},
      {"a\xD6", "a", "\xD6", 0, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textBetween(c.text, c.left, c.right, c.pos, c.ignoreCase), c.expected)
        << c.text << " / " << c.left << " / " << c.right;
  }
}

}  // namespace
}  // namespace quellbo::platform
