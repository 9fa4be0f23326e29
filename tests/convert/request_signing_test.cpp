#include "convert/request_signing.h"

#include <gtest/gtest.h>

namespace quellbo::convert {
namespace {

// The platforms' published examples.
TEST(RequestSigningTest, ThePublishedVectorsHold) {
  const ApiParameters top = {{"app_key", "12345678"},
                             {"fields", "num_iid,title,nick,price,num"},
                             {"format", "json"},
                             {"method", "taobao.item.seller.get"},
                             {"num_iid", "11223344"},
                             {"session", "test"},
                             {"sign_method", "md5"},
                             {"timestamp", "2016-01-01 12:00:00"},
                             {"v", "2.0"}};
  EXPECT_EQ(signParameters(top, "helloworld"), "66987CB115214E59E6EC978214934FB8");
  const ApiParameters jd = {{"v", "2.0"},
                            {"method", "jingdong.innovation.product.write.createSkus"},
                            {"app_key", "yourappkey"},
                            {"access_token", "yourtoken"},
                            {"360buy_param_json", "{\"paramStrin\":\"abc\"}"},
                            {"timestamp", "2019-06-27 15:41:49"}};
  EXPECT_EQ(signParameters(jd, "yourappSecret"), "E79CD3D49918172CA907A4CB493D9361");
}

// The examples of RFC 4648, and bytes no text has.
TEST(RequestSigningTest, Base64IsTheStandardAlphabetWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xFF\xFE\x80", 4), "AP/+gA=="},
  };
  for (const auto& [bytes, encoded] : cases) EXPECT_EQ(base64Encoded(bytes), encoded) << encoded;
}

TEST(RequestSigningTest, EmptyParametersAreLeftOutOfTheSignatureAndTheBody) {
  const ApiParameters with = {{"a", "1"}, {"b", ""}, {"c", "x y"}};
  const ApiParameters without = {{"a", "1"}, {"c", "x y"}};
  EXPECT_EQ(signParameters(with, "s"), signParameters(without, "s"));
  EXPECT_EQ(signParameters(without, "s"), md5Hex("sa1cx ys"));
  EXPECT_EQ(formBody(with), "a=1&c=x%20y");
  EXPECT_EQ(md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(digestError(), "");
}

TEST(RequestSigningTest, TimestampsAreInBeijingTime) {
  EXPECT_EQ(beijingTimestamp(0), "1970-01-01 08:00:00");
  // 2019-06-27 07:41:49 UTC
  EXPECT_EQ(beijingTimestamp(1561621309000), "2019-06-27 15:41:49");
  // Crossing midnight and a year end.
  EXPECT_EQ(beijingTimestamp(1735660800000), "2025-01-01 00:00:00");
}

}  // namespace
}  // namespace quellbo::convert
