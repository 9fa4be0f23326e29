#include "convert/conversion.h"

#include <gtest/gtest.h>

#include "convert/jd_road.h"
#include "data/regex_matcher.h"
#include "tests/support/standin_server.h"
#include "tests/support/temp_dir.h"

namespace quellbo::convert {
namespace {

// The text of the status box for each outcome a test expects.
constexpr const char* kNothingReplacedHead = "未替换：";
constexpr const char* kFailedHead = "转换失败：";

// A port on 127.0.0.1 that nothing listens on: the stand-in's port once it
// has gone.
int closedPort() {
  static const int port = [] {
    test::StandinServer gone;
    return gone.port();
  }();
  return port;
}

// Both services point at the stand-in; the account is a user's.
class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.running()); }

  ConversionRequest request(const Text& deal) const {
    ConversionRequest r;
    r.dealText = deal;
    r.taobao = {"demo-appkey", "123456", "mm_1_2_3"};
    r.tokenStyle = {"%e6%9c%ac%e7%be%a4%e4%b8%93%e9%a1%b9%e4%bc%98%e6%83%a0", "https%3A%2F%2Fimg.example%2Fl.png"};
    r.jdCookie = "pt_key=AAJk; pt_pin=user";
    r.addresses = {Text(server.baseUrl()), Text(server.baseUrl())};
    return r;
  }
  bool requested(const std::string& piece) const { return server.requestsJson().find(piece) != std::string::npos; }

  test::StandinServer server;
};

bool looksLikeToken(const Text& token) {
  data::RegexMatcher m;
  return m.search("^￥\\w{11}￥$", token) && m.matchCount() == 1;
}

TEST_F(ConversionTest, EveryOutcomeWithItsStepCauseAndStatus) {
  const Text deal = "【爆款】保温杯 ￥Ab3dEf5hIj7￥ 复制打开淘宝";
  const Text jdDeal = "京东好物 https://item.jd.com/100012043978.html 限时";
  const Text closed = "http://127.0.0.1:" + platform::toText(closedPort());
  struct Case {
    const char* what;
    Text deal;
    std::function<void(ConversionRequest&)> change;
    Outcome outcome;
    Step step;
    Cause cause;
    Text status;  // the whole status, or its head
  };
  const Case cases[] = {
      {"converted", deal, [](auto&) {}, Outcome::Converted, Step::None, Cause::None, "转换完毕"},
      {"not supported", "店铺口令 ￥Unknown1234￥", [](auto&) {}, Outcome::NotSupported, Step::None, Cause::None,
       kStatusNotSupported},
      {"service refused", deal, [&](auto& r) { r.addresses.conversionApi = closed; }, Outcome::Failed, Step::ItemLookup,
       Cause::Unreachable, "转换失败：淘口令查询请求失败（无法连接服务器）"},
      {"service error status", deal, [](auto& r) { r.taobao.appkey = "http-500"; }, Outcome::Failed, Step::ItemLookup,
       Cause::HttpStatus, "转换失败：淘口令查询请求失败（服务器返回HTTP 500）"},
      {"unreadable answer", deal, [](auto& r) { r.taobao.appkey = "not-json"; }, Outcome::Failed, Step::ItemLookup,
       Cause::Unreadable, "转换失败：淘口令查询请求失败（答复无法识别）"},
      {"no coupon link", deal, [](auto& r) { r.taobao.pid = ""; }, Outcome::Failed, Step::CouponLink, Cause::Unreadable,
       "转换失败：推广链接请求失败（答复中没有推广链接）"},
      {"no new token", deal, [](auto& r) { r.tokenStyle.text = "no-model"; }, Outcome::Failed, Step::TokenCreation,
       Cause::Unreadable, "转换失败：新淘口令生成失败（答复中没有新淘口令）"},
      {"nothing to replace", "好物Ab3dEf5hIj7好物", [](auto&) {}, Outcome::NothingReplaced, Step::None, Cause::None,
       kNothingReplacedHead},
      {"JD converted", jdDeal, [](auto&) {}, Outcome::Converted, Step::None, Cause::None, "转换完毕"},
      {"JD refused", jdDeal, [&](auto& r) { r.addresses.jdConverter = closed; }, Outcome::Failed, Step::JdConverter,
       Cause::Unreachable, "转换失败：京粉转链请求失败（711 发送请求失败!）"},
      {"JD error status", jdDeal, [](auto& r) { r.jdCookie = "pt_key=http-500"; }, Outcome::Failed, Step::JdConverter,
       Cause::HttpStatus, "转换失败：京粉转链请求失败（服务器返回HTTP 500）"},
      {"JD answer without content", jdDeal, [](auto& r) { r.jdCookie = "pt_pin=expired"; }, Outcome::Failed,
       Step::JdConverter, Cause::Unreadable, kFailedHead},
      {"JD with nothing to convert", "jd但没有链接", [](auto&) {}, Outcome::NothingReplaced, Step::None, Cause::None,
       kNothingReplacedHead},
  };
  for (const auto& c : cases) {
    ConversionRequest r = request(c.deal);
    c.change(r);
    const ConversionResult result = convertDeal(r);
    EXPECT_EQ(result.outcome, c.outcome) << c.what;
    EXPECT_EQ(result.failure.step, c.step) << c.what;
    EXPECT_EQ(result.failure.cause, c.cause) << c.what;
    EXPECT_EQ(statusText(result).rfind(c.status, 0), 0u) << c.what << ": " << statusText(result);
    if (c.outcome == Outcome::Converted) {
      EXPECT_NE(result.text, c.deal) << c.what;
    } else {
      EXPECT_EQ(result.text, c.deal) << c.what << ": anything but a conversion keeps the deal text";
    }
    const Text status = statusText(result);
    EXPECT_EQ(status.find("demo-appkey"), Text::npos) << "no credentials in what the user sees";
    EXPECT_EQ(status.find("pt_key"), Text::npos) << "no cookie in what the user sees";
  }
}

TEST_F(ConversionTest, AFramedTokenIsReplacedAndEverythingElseKept) {
  const ConversionResult result = convertDeal(request("【爆款】保温杯 券后19.9元 ￥Ab3dEf5hIj7￥ 复制打开淘宝"));
  const Text token = result.newShareToken;
  EXPECT_TRUE(looksLikeToken(token)) << token;
  EXPECT_EQ(result.text, "【爆款】保温杯 券后19.9元 " + token + " 复制打开淘宝");
  // Each call carries the credentials, the pid and the token's title and logo.
  EXPECT_TRUE(requested("/api/open_shangpin_id.ashx?appkey=demo-appkey&sid=123456&content="));
  EXPECT_TRUE(requested("pid=mm_1_2_3&num_iid=612345678901&me=&relation_id=&signurl=3"));
  EXPECT_TRUE(requested("text=%e6%9c%ac%e7%be%a4%e4%b8%93%e9%a1%b9%e4%bc%98%e6%83%a0&url=https://s.click.taobao.com"));
  EXPECT_TRUE(requested("logo=https%3A%2F%2Fimg.example%2Fl.png&signurl=0"));
}

TEST(ShareTokenTest, TokenShapedPiecesAreFoundByTheirBorders) {
  const Text token = "￥New00000000￥";
  struct Case {
    Text input;
    Text output;
    int count;
  };
  const Case cases[] = {
      {"买它(Ab3dEf5hIj7)现在", "买它" + token + "现在", 1},
      {"买它 Ab3dEf5hIj7 现在", "买它" + token + "现在", 1},
      {"买它\r\nAb3dEf5hIj7\r\n现在", "买它\r" + token + "\n现在", 1},
      {"第一件￥Ab3dEf5hIj7￥ 第二件￥Qq1Ww2Ee3Rr￥", "第一件" + token + " 第二件" + token, 2},
      {"买它€Ab3dEf5hIj7€现在", "买它€Ab3dEf5hIj7€现在", 0},
      {"买它中Ab3dEf5hIj7中现在", "买它中Ab3dEf5hIj7中现在", 0},
      {"买它￥Ab3dEf5hIj7x￥现在", "买它￥Ab3dEf5hIj7x￥现在", 0},
      // Letters and digits are no borders, nor is one CJK neighbour on either side.
      {"xAb3dEf5hIj7y", "xAb3dEf5hIj7y", 0},
      {"买它中Ab3dEf5hIj7￥", "买它中Ab3dEf5hIj7￥", 0},
      {"买它￥Ab3dEf5hIj7中", "买它￥Ab3dEf5hIj7中", 0},
      // Blanks and different borders in one text; the borders go with the token.
      {"a ￥Ab3dEf5hIj7￥ b /Zz3dEf7hIj9/ c", "a " + token + " b " + token + " c", 2},
      {"没有口令的文字", "没有口令的文字", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    int count = -1;
    EXPECT_EQ(substituteShareToken(c.input, token, &count), c.output) << c.input;
    EXPECT_EQ(count, c.count) << c.input;
  }
}

TEST_F(ConversionTest, ANumericItemIdGoesIntoTheSecondCallAsDigits) {
  convertDeal(request("￥Zx9Wv8Ut7Sr￥"));
  EXPECT_TRUE(requested("num_iid=623456789012&"));
}

TEST_F(ConversionTest, PlaceholdersInsideTheDealTextAreFilledToo) {
  convertDeal(request("备注#appkey#和#sid#￥Ab3dEf5hIj7￥"));
  EXPECT_TRUE(requested("content=%E5%A4%87%E6%B3%A8demo-appkey%E5%92%8C123456"));
}

TEST_F(ConversionTest, CapitalJdTakesTheTaobaoRoad) {
  convertDeal(request("JD 京东 ￥Ab3dEf5hIj7￥"));
  EXPECT_TRUE(requested("/api/open_shangpin_id.ashx"));
  EXPECT_FALSE(requested("/cps/zl"));
}

TEST_F(ConversionTest, TheJdRoadConvertsWithTheUsersCookie) {
  const ConversionResult result =
      convertDeal(request("京东好物 https://item.jd.com/100012043978.html\r\n限时秒杀 \"爆款\""));
  ASSERT_EQ(result.outcome, Outcome::Converted);
  EXPECT_EQ(result.text.find("https://item.jd.com"), Text::npos) << result.text;
  EXPECT_EQ(result.text.rfind("京东好物 https://u.jd.com/", 0), 0u) << result.text;
  EXPECT_NE(result.text.find("\r\n限时秒杀 \\\"爆款\\\""), Text::npos) << "only the \\r\\n escape is decoded";
  EXPECT_TRUE(requested("[\"Cookie\",\"pt_key=AAJk; pt_pin=user\"]"));
  EXPECT_TRUE(requested("Chrome/50.0.2661.87 Safari/537.36"));
}

TEST(JdAnswerTest, TheContentMemberDirectlyBeforeErrCodeIsTheConvertedText) {
  struct Case {
    const char* what;
    Text answer;
    Text expected;
  };
  const Case cases[] = {
      {"content then errCode", "{\"content\":\"abc\",\"errCode\":0}", "abc"},
      {"escaped line breaks", "{\"content\":\"京东好价\\r\\nhttps://u.jd.com/x\",\"errCode\":0}",
       "京东好价\r\nhttps://u.jd.com/x"},
      {"member names in another letter case", "{\"CONTENT\":\"abc\",\"ErrCode\":0}", "abc"},
      // The first content member runs to the quote before errCode.
      {"two content members", "{\"content\":\"a\",\"content\":\"b\",\"errCode\":0}", "a\",\"content\":\"b"},
      {"no errCode after it", "{\"content\":\"abc\",\"code\":0}", ""},
      {"raw line feed in the content", "{\"content\":\"a\nb\",\"errCode\":0}", ""},
      {"an expired cookie's answer", "{\"code\":401,\"message\":\"未登录\"}", ""},
      {"empty answer", "", ""},
  };
  for (const auto& c : cases) {
    const std::optional<Text> converted = jdConvertedText(c.answer);
    ASSERT_TRUE(converted.has_value()) << c.what;
    EXPECT_EQ(*converted, c.expected) << c.what;
  }
}

// Without an open-API account the older roads run only where their own
// settings are: the service needs its address and an appkey, the 京粉
// converter a cookie. Otherwise nothing is asked, and the text says why.
TEST_F(ConversionTest, TheOlderRoadsRunOnlyWithTheirOwnSettings) {
  struct Case {
    const char* what;
    Text deal;
    std::function<void(ConversionRequest&)> change;
    Outcome outcome;
    Text status;
  };
  const auto noService = [](ConversionRequest& r) { r.taobao.appkey = ""; };
  const auto noCookie = [](ConversionRequest& r) { r.jdCookie = ""; };
  const auto nothingSet = [](ConversionRequest& r) {
    r.taobao = {};
    r.jdCookie = "";
  };
  const Case cases[] = {
      {"a token without an appkey", "好物 ￥Ab3dEf5hIj7￥", noService, Outcome::NotSupported,
       "不支持转换，原文输出\r\n不支持转换的口令有：\r\n1.店铺淘口令不支持转换\r\n2.分享券淘口令不支持转换\r\n"
       "3.其他一些不支持转换的口令\r\n未转换：1.￥Ab3dEf5hIj7￥（未设置淘宝联盟账号或转链接口，原样保留）"},
      {"a JD link without a cookie", "京东好物 https://item.jd.com/100012043978.html", noCookie, Outcome::NotSupported,
       "不支持转换，原文输出\r\n未转换：1.https://item.jd.com/"
       "100012043978.html（未设置京东联盟账号或京粉cookie，原样保留）"},
      {"no material, nothing set", "今晚8点开抢，定好闹钟！", nothingSet, Outcome::NothingToConvert,
       kStatusNothingToConvert},
      {"no material, \"jd\", no cookie", "jd 今晚8点开抢", nothingSet, Outcome::NothingToConvert,
       kStatusNothingToConvert},
  };
  for (const Case& c : cases) {
    ConversionRequest r = request(c.deal);
    c.change(r);
    const std::string seenBefore = server.requestsJson();
    const ConversionResult result = convertDeal(r);
    EXPECT_EQ(result.outcome, c.outcome) << c.what;
    EXPECT_EQ(statusText(result), c.status) << c.what;
    EXPECT_EQ(result.text, c.deal) << c.what;
    EXPECT_EQ(server.requestsJson(), seenBefore) << c.what << ": no request";
  }
}

TEST_F(ConversionTest, ACallerThatStopsWaitingAbandonsTheConversion) {
  const ConversionResult result = convertDeal(request("￥Ab3dEf5hIj7￥"), [] { return false; });
  EXPECT_EQ(result.outcome, Outcome::Failed);
  EXPECT_EQ(result.failure.cause, Cause::Abandoned);
  EXPECT_EQ(result.text, "￥Ab3dEf5hIj7￥");
}

}  // namespace
}  // namespace quellbo::convert
