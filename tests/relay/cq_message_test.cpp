#include "relay/cq_message.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data/regex_matcher.h"

namespace quellbo::relay {
namespace {

using nlohmann::json;

// String literals compile to GB18030; messages are UTF-8.
std::string u8s(const char8_t* text) { return reinterpret_cast<const char*>(text); }

json segment(const char* type, json data) { return {{"type", type}, {"data", std::move(data)}}; }

struct StripCase {
  std::string in;
  std::string out;
};

TEST(ReadCqString, RemovesCodesThenDecodes) {
  const StripCase cases[] = {
      {"a[CQ:image,file=x.jpg]b", "ab"},
      {"&#91;x&#93;&#44;&amp;", "[x],&"},
      // Decoded once, after the codes are gone: neither makes a new escape or code.
      {"&amp;#91;", "&#91;"},
      {"&#91;CQ:face,id=1&#93;", "[CQ:face,id=1]"},
      // A "]" inside a code is escaped, so the first one ends it.
      {"[CQ:image,file=a&#93;b]c", "c"},
      {"[CQ:at,qq=1][CQ:at,qq=2]", ""},
      // Not a code: kept as it is.
      {"x[CQ:image,file=a", "x[CQ:image,file=a"},
      {"[cq:face] [notcq] ]", "[cq:face] [notcq] ]"},
      {"&#9; &amp &#91", "&#9; &amp &#91"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(readCqString(c.in).text, c.out) << c.in;
}

struct PictureCase {
  const char* name;
  json message;
  std::string text;
  std::vector<std::string> pictures;
};

class MessagePictures : public ::testing::TestWithParam<PictureCase> {};

TEST_P(MessagePictures, AreTheDealsImagesInOrder) {
  const auto content = readMessageContent(GetParam().message);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->text, GetParam().text);
  EXPECT_EQ(content->pictureUrls, GetParam().pictures);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, MessagePictures,
    ::testing::Values(
        PictureCase{"Segments",
                    json::array({segment("image", {{"file", "a.jpg"}, {"url", "https://q/a?k=1&rkey=x"}}),
                                 segment("text", {{"text", "deal "}}),
                                 segment("image", {{"file", "b.png"}, {"url", "https://q/b"}, {"summary", "[图片]"}}),
                                 segment("text", {{"text", "link"}})}),
                    "deal link",
                    {"https://q/a?k=1&rkey=x", "https://q/b"}},
        PictureCase{
            "StickersFacesAndMarketFacesSkipped",
            json::array({segment("image", {{"url", "https://q/s1"}, {"sub_type", 1}}),
                         segment("image", {{"url", "https://q/s2"}, {"sub_type", "1"}}),
                         segment("image", {{"url", "https://q/s3"}, {"summary", u8s(u8"[动画表情]")}}),
                         segment("mface", {{"url", "https://q/m"}, {"summary", "[x]"}}), segment("face", {{"id", "1"}}),
                         segment("image", {{"url", "https://q/p"}, {"sub_type", 0}}),
                         segment("text", {{"text", "t"}})}),
            "t",
            {"https://q/p"}},
        PictureCase{// One without an address is kept, for the log to say it could not be had.
                    "AddressInFileWhenNoUrl",
                    json::array({segment("image", {{"file", "http://q/f.jpg"}}), segment("image", {{"file", "f.jpg"}}),
                                 segment("image", {{"url", ""}, {"file", "g.jpg"}}), segment("image", json::object())}),
                    "",
                    {"http://q/f.jpg", "f.jpg", "g.jpg", ""}},
        PictureCase{"StringFormAmpersandsAndCommasDecoded",
                    u8s(u8"[CQ:image,file=a.jpg,url=https://q/a?x=1&amp;rkey=k&#44;2]好价"
                        u8"[CQ:image,file=s.gif,sub_type=1,url=https://q/s][CQ:face,id=1]"
                        u8"[CQ:mface,url=https://q/m][CQ:image,summary=&#91;图片&#93;,url=https://q/b]&amp;"),
                    u8s(u8"好价&"),
                    {"https://q/a?x=1&rkey=k,2", "https://q/b"}},
        PictureCase{
            "StringFormStickerBySummary", u8s(u8"[CQ:image,summary=&#91;动画表情&#93;,url=https://q/s]x"), "x", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadMessageContent, NothingForValuesOfNeitherForm) {
  for (const json& value : {json(5), json::object(), json(nullptr)}) {
    EXPECT_FALSE(readMessageContent(value).has_value()) << value.dump();
  }
}

TEST(WithoutImageCodes, AtTheBracketKeepsEverythingElseAsItStands) {
  const StripCase cases[] = {
      {"a[CQ:image,file=x.png]b[CQ:face,id=1]&amp;", "ab[CQ:face,id=1]&amp;"},
      {"[CQ:image,file=1.jpg][CQ:image,url=https://q/?a=1&amp;b]", ""},
      {"x[CQ:image,file=a", "x[CQ:image,file=a"},
      {"好价 OLD", "好价 OLD"},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutImageCodes(c.in, ImageCodeEnd::Bracket), c.out) << c.in;
}

// The record file has always been read with this expression; the rule must
// cut exactly what it matches.
TEST(WithoutImageCodes, UpToJpgCutsWhatTheRecordFileExpressionMatches) {
  const Text cases[] = {
      "两件[CQ:image,file=A.jpg]",
      "a[CQ:image,file=1.jpg]b[CQ:image,file=2.JPG]c",
      "a[CQ:image,file=1.png]b[CQ:image,file=2.jpg]c",
      "a[CQ:image,file=1.png]b\nc[CQ:image,file=2.jpg]d",
      "a[CQ:image,file=1.png] only",
      "[cq:IMAGE,file=x.jpg] no file= in this case",
      "x[CQ:image,file=y.jpg]\r\n[CQ:image,file=z.gif]\n[cq:image,a=jpg]",
      "好价[CQ:image,file=甲.jpg]券后[CQ:image,file=乙.png]\n",
      "[CQ:imagejpg][CQ:image,file=.jpg",
      "no codes at all",
  };
  data::RegexMatcher matcher;
  for (const Text& text : cases) {
    Text expected = text;
    if (platform::findText(text, "[CQ:image,file=") != -1) {
      matcher.search("\\[CQ:image(.*?)jpg\\]", text, {.quoteMarkers = true});
      expected = matcher.replace();
    }
    EXPECT_EQ(withoutImageCodes(text, ImageCodeEnd::JpgOnItsLine), expected) << text;
  }
}

}  // namespace
}  // namespace quellbo::relay
