#include "data/regex_matcher.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace quellbo::data {
namespace {

TEST(RegexMatcherTest, QuoteMarkersStandForDoubleQuotesOnlyWhenAsked) {
  const Text pattern = Text("name") + platform::kQuoteMarker + ":" + platform::kQuoteMarker + "(\\w+)";
  const Text subject = "{\"name\":\"abc\"}";
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.search(pattern, subject, {.quoteMarkers = true}));
  EXPECT_EQ(matcher.getSubMatch(1, 1), "abc");
  EXPECT_EQ(matcher.getPattern(), "name\":\"(\\w+)");
  // Without the option the markers stay in the pattern as they are.
  ASSERT_TRUE(matcher.search(pattern, subject));
  EXPECT_EQ(matcher.matchCount(), 0);
  EXPECT_EQ(matcher.getPattern(), pattern);
}

TEST(RegexMatcherTest, RefusedPatternGivesEmptyResults) {
  RegexMatcher matcher;
  EXPECT_FALSE(matcher.search("(abc", "abc abc"));
  EXPECT_EQ(matcher.matchCount(), 0);
  EXPECT_EQ(matcher.getMatch(1), "");
  EXPECT_EQ(matcher.getSubMatch(1, 1), "");
  EXPECT_EQ(matcher.subMatchCount(), 0);
  EXPECT_EQ(matcher.getPattern(), "");
  // The empty text, not the subject.
  EXPECT_EQ(matcher.replace("x"), "");
  // Nothing searched yet is the same.
  RegexMatcher fresh;
  EXPECT_EQ(fresh.replace("x"), "");
  EXPECT_EQ(fresh.getSubMatch(1, 1), "");
}

TEST(RegexMatcherTest, MatchesAndGroupsByOneBasedIndex) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.search("(\\d+)-(x)?", "12- 345-x"));
  EXPECT_EQ(matcher.matchCount(), 2);
  EXPECT_EQ(matcher.subMatchCount(), 2);
  EXPECT_EQ(matcher.getMatch(1), "12-");
  EXPECT_EQ(matcher.getMatch(2), "345-x");
  EXPECT_EQ(matcher.getSubMatch(2, 1), "345");
  EXPECT_EQ(matcher.getSubMatch(2, 2), "x");
  // A group that took no part, and indexes out of range.
  EXPECT_EQ(matcher.getSubMatch(1, 2), "");
  EXPECT_EQ(matcher.getSubMatch(3, 1), "");
  EXPECT_EQ(matcher.getSubMatch(1, 3), "");
  EXPECT_EQ(matcher.getSubMatch(1, 0), "");
  EXPECT_EQ(matcher.getMatch(0), "");
}

TEST(RegexMatcherTest, PositionsAreByteOffsetsInTheText) {
  // "中文" is four bytes and the emoji four more.
  const Text subject =
      "中文ab\x94\x39\xFC\x36"
      "cd=12";
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.search("cd=(\\d+)", subject));
  int position = -2;
  EXPECT_EQ(matcher.getMatch(1, &position), "cd=12");
  EXPECT_EQ(position, 10);
  EXPECT_EQ(matcher.getSubMatch(1, 1, &position), "12");
  EXPECT_EQ(position, 13);
  EXPECT_EQ(matcher.getSubMatch(2, 1, &position), "");
  EXPECT_EQ(position, -1);
}

TEST(RegexMatcherTest, EngineSemantics) {
  struct Case {
    const char* what;
    Text pattern;
    Text subject;
    bool caseSensitive;
    bool multiline;
    bool global;
    Text replacement;
    Text expected;
  };
  const Case cases[] = {
      {"global replaces all", "o", "foo boo", false, true, true, "0", "f00 b00"},
      {"not global replaces the first", "o", "foo boo", false, true, false, "0", "f0o boo"},
      {"replacement is literal", "b", "abc", false, true, true, "$&$1\\0", "a$&$1\\0c"},
      {"case ignored", "ABC", "xabcx", false, true, true, "-", "x-x"},
      {"case kept", "ABC", "xabcx", true, true, true, "-", "xabcx"},
      {"multiline anchors", "^b", "a\nb", false, true, true, "-", "a\n-"},
      {"single-line anchors", "^b", "a\nb", false, false, true, "-", "a\nb"},
      {"dollar only at the very end", "a$", "a\n", false, false, true, "-", "a\n"},
      {"dot spans CR", "a.b", "a\rb", false, true, true, "-", "-"},
      {"dot stops at LF", "a.b", "a\nb", false, true, true, "-", "a\nb"},
      {"\\w is ASCII", "\\w+", "中_x9", false, true, true, "-", "中-"},
      {"\\u is a code point", "\\u4e2d", "中文", false, true, true, "-", "-文"},
      {"ranges compare code points", "[\\u4e00-\\u9fa5]+", "ab中文cd", false, true, true, "-", "ab-cd"},
      {"empty matches end", "x*", "abc", false, true, true, "-", "-a-b-c-"},
      {"empty and full matches", "a*", "baac", false, true, true, "-", "-b--c-"},
      {"empty replacement deletes", "\\s+", "a b\tc", false, true, true, "", "abc"},
      {"lazy takes the shortest", "\\[.*?\\]", "a[1]b[2]", false, true, true, "-", "a-b-"},
      {"the leftmost start wins over a shorter match", "a.*?c", "abxac", false, true, true, "-", "-"},
  };
  for (const auto& c : cases) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.search(c.pattern, c.subject,
                               {.caseSensitive = c.caseSensitive, .multiline = c.multiline, .global = c.global}))
        << c.what;
    EXPECT_EQ(matcher.replace(c.replacement), c.expected) << c.what;
  }
}

TEST(RegexMatcherTest, EachSearchStartsAfreshAndCopiesKeepTheirs) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.search("(a)", "a"));
  const RegexMatcher copy = matcher;
  ASSERT_TRUE(matcher.search("(b)", "xyz"));
  EXPECT_EQ(matcher.matchCount(), 0);
  EXPECT_EQ(matcher.replace("-"), "xyz");
  EXPECT_EQ(copy.getSubMatch(1, 1), "a");
  EXPECT_EQ(copy.getPattern(), "(a)");
  EXPECT_FALSE(matcher.search("[", "a"));
  EXPECT_EQ(copy.replace("-"), "-");
}

}  // namespace
}  // namespace quellbo::data
