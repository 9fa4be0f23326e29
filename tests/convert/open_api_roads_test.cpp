#include "convert/open_api_roads.h"

#include <gtest/gtest.h>

#include <functional>

#include "data/regex_matcher.h"
#include "net/connections.h"
#include "net/curl_easy.h"
#include "platform/encodings.h"
#include "tests/support/affiliate_gateway.h"
#include "tests/support/scripted_server.h"
#include "tests/support/standin_server.h"
#include "tests/support/temp_dir.h"

namespace quellbo::convert {
namespace {

using test::demoAccounts;

bool matchesWhole(const Text& pattern, const Text& text) {
  data::RegexMatcher m;
  return m.search("^(?:" + pattern + ")$", text, {.caseSensitive = true, .multiline = false}) && m.matchCount() == 1;
}

int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

class OpenApiTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gateway.running()); }

  // Only the named platforms have an account; the older roads have none.
  ConversionRequest request(const Text& deal, bool taobao, bool jd, bool pdd) const {
    ConversionRequest r;
    r.dealText = deal;
    r.affiliate = demoAccounts(gateway.baseUrl(), gateway.baseUrl(), gateway.baseUrl());
    if (!taobao) r.affiliate.taobao = {};
    if (!jd) r.affiliate.jd = {};
    if (!pdd) r.affiliate.pdd = {};
    return r;
  }

  test::AffiliateGateway gateway;
};

struct Case {
  const char* what;
  Text deal;
  std::function<void(ConversionRequest&)> change;
  Outcome outcome;
  Text converted;  // Converted: the whole text as a pattern
  Step step;
  Cause cause;
  Text inStatus;  // a piece of the status text
};

void runCases(const std::function<ConversionRequest(const Text&)>& make, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConversionRequest r = make(c.deal);
    c.change(r);
    const ConversionResult result = convertDeal(r);
    const Text status = statusText(result);
    EXPECT_EQ(result.outcome, c.outcome) << status;
    if (c.outcome == Outcome::Converted) {
      EXPECT_TRUE(matchesWhole(c.converted, result.text)) << result.text;
    } else {
      EXPECT_EQ(result.text, c.deal);
    }
    EXPECT_EQ(result.failure.step, c.step);
    EXPECT_EQ(result.failure.cause, c.cause);
    EXPECT_NE(status.find(c.inStatus), Text::npos) << status;
    EXPECT_EQ(status.find("secret"), Text::npos) << status;
  }
}

auto noChange = [](ConversionRequest&) {};

TEST_F(OpenApiTest, TaobaoMaterialsThroughTheLinkConversionMethod) {
  runCases(
      [&](const Text& d) { return request(d, true, false, false); },
      {
          {"token", "好物￥Ab3dEf5hIj7￥速抢", noChange, Outcome::Converted, "好物￥\\w{11}￥速抢", Step::None,
           Cause::None, "转换完毕"},
          {"links as links", "淘宝 https://item.taobao.com/item.htm?id=612345678901 完",
           [](auto& r) { r.affiliate.taobao.output = TaobaoOutput::Link; }, Outcome::Converted,
           "淘宝 https://s\\.click\\.taobao\\.com/\\w{7} 完", Step::None, Cause::None, "转换完毕"},
          {"not promoted", "店铺 ￥Unknown1234￥", noChange, Outcome::NotSupported, "", Step::None, Cause::None,
           "￥Unknown1234￥（淘宝联盟不推广：该物料不在推广中"},
          {"platform error", "好物￥Ab3dEf5hIj7￥", [](auto& r) { r.affiliate.taobao.pid = "mm_111_222_999"; },
           Outcome::Failed, "", Step::TaobaoApi, Cause::Refused,
           "转换失败：淘宝联盟转链失败（taobao.tbk.dg.general.link.convert：推广位不属于当前账号"},
          {"call limit", "好物￥LimitHit123￥", noChange, Outcome::Failed, "", Step::TaobaoApi, Cause::Refused,
           "调用次数超限"},
          {"bad signature", "好物￥Ab3dEf5hIj7￥", [](auto& r) { r.affiliate.taobao.appSecret = "wrong-secret"; },
           Outcome::Failed, "", Step::TaobaoApi, Cause::Refused, "Invalid signature"},
          {"gateway unreachable", "好物￥Ab3dEf5hIj7￥",
           [](auto& r) { r.affiliate.gateways.taobao = "http://127.0.0.1:1/router/rest"; }, Outcome::Failed, "",
           Step::TaobaoApi, Cause::Unreachable,
           "转换失败：淘宝联盟转链失败（taobao.tbk.dg.general.link.convert：无法连接服务器）"},
          {"pid of the wrong shape", "好物￥Ab3dEf5hIj7￥", [](auto& r) { r.affiliate.taobao.pid = "333"; },
           Outcome::Failed, "", Step::TaobaoApi, Cause::BadSettings, "推广位"},
          {"a pid of letters or signs", "好物￥Ab3dEf5hIj7￥", [](auto& r) { r.affiliate.taobao.pid = "mm_a_b_c"; },
           Outcome::Failed, "", Step::TaobaoApi, Cause::BadSettings, "推广位应是mm_数字_数字_数字"},
          {"a pid of letters or signs", "好物￥Ab3dEf5hIj7￥", [](auto& r) { r.affiliate.taobao.pid = "mm_1_2_3abc"; },
           Outcome::Failed, "", Step::TaobaoApi, Cause::BadSettings, "推广位应是mm_数字_数字_数字"},
          {"a pid of letters or signs", "好物￥Ab3dEf5hIj7￥", [](auto& r) { r.affiliate.taobao.pid = "mm_1_2_-5"; },
           Outcome::Failed, "", Step::TaobaoApi, Cause::BadSettings, "推广位应是mm_数字_数字_数字"},
          {"partly converted", "一￥Ab3dEf5hIj7￥ 二￥Unknown1234￥", noChange, Outcome::PartlyConverted, "",
           Step::None, Cause::None, "未转换的有：1.￥Unknown1234￥"},
          {"an answer with an empty link", "好物￥EmptyLink12￥", noChange, Outcome::Failed, "", Step::TaobaoApi,
           Cause::Unreadable, "的推广口令或链接为空"},
          {"an error sent in GBK", "好物￥GbkLimit123￥", noChange, Outcome::Failed, "", Step::TaobaoApi,
           Cause::Refused, "调用次数超限，请稍后再试"},
          {"the same token twice, asked once", "一￥Ab3dEf5hIj7￥ 二¥Ab3dEf5hIj7¥", noChange, Outcome::Converted,
           "一(￥\\w{11}￥) 二\\1", Step::None, Cause::None, "转换完毕"},
      });
  // One call carried every Taobao material of a deal.
  const std::string requests = gateway.requestsJson();
  EXPECT_NE(requests.find(platform::toUtf8("\"material_list\":\"￥Ab3dEf5hIj7￥,￥Unknown1234￥\"")),
            std::string::npos);
  EXPECT_NE(requests.find("\"biz_scene_id\":\"1\""), std::string::npos);
  EXPECT_NE(requests.find("\"adzone_id\":\"333\""), std::string::npos);
}

TEST_F(OpenApiTest, JdMaterialsThroughThePromotionMethod) {
  runCases(
      [&](const Text& d) { return request(d, false, true, false); },
      {
          {"item link", "京东好物 https://item.jd.com/100012043978.html 限时", noChange, Outcome::Converted,
           "京东好物 https://u\\.jd\\.com/\\w{7} 限时", Step::None, Cause::None, "转换完毕"},
          {"short links", "一 u.jd.com/Ab12Cd3 二 https://3.cn/10-Ab12Cd", noChange, Outcome::Converted,
           "一 https://u\\.jd\\.com/\\w{7} 二 https://u\\.jd\\.com/\\w{7}", Step::None, Cause::None, "转换完毕"},
          {"not promoted", "https://item.jd.com/404.html", noChange, Outcome::NotSupported, "", Step::None, Cause::None,
           "京东联盟不推广：推广链接生成失败，物料不支持推广（2001702）"},
          {"call limit", "https://u.jd.com/LimitHit", noChange, Outcome::Failed, "", Step::JdApi, Cause::Refused,
           "转换失败：京东联盟转链失败（jd.union.open.promotion.common.get：调用次数超限（1010））"},
          {"bad signature", "https://u.jd.com/Ab12Cd3", [](auto& r) { r.affiliate.jd.appSecret = "wrong"; },
           Outcome::Failed, "", Step::JdApi, Cause::Refused, "签名无效"},
          {"partly converted", "https://u.jd.com/Ab12Cd3 https://item.jd.com/404.html", noChange,
           Outcome::PartlyConverted, "", Step::None, Cause::None, "1.https://item.jd.com/404.html"},
          // A wrong position would refuse every material: the account's problem, not the item's.
          {"unknown position", "https://u.jd.com/Ab12Cd3", [](auto& r) { r.affiliate.jd.positionId = "3000999999"; },
           Outcome::Failed, "", Step::JdApi, Cause::Refused,
           "转换失败：京东联盟转链失败（jd.union.open.promotion.common.get：推广位ID不存在（2001503））"},
          {"an answer with an empty link", "https://u.jd.com/EmptyLink", noChange, Outcome::Failed, "", Step::JdApi,
           Cause::Unreadable, "clickURL为空（success（200））"},
          {"an error sent in GBK", "https://u.jd.com/GbkLimit", noChange, Outcome::Failed, "", Step::JdApi,
           Cause::Refused, "调用次数超限（1010）"},
      });
  // The signed parameter JSON is the one sent.
  EXPECT_NE(gateway.requestsJson().find(
                "{\\\"promotionCodeReq\\\":{\\\"materialId\\\":\\\"https://item.jd.com/100012043978.html\\\","
                "\\\"positionId\\\":3000123456,\\\"siteId\\\":\\\"4000123456\\\"}}"),
            std::string::npos);
}

TEST_F(OpenApiTest, PddMaterialsThroughTheUnitUrlMethod) {
  runCases(
      [&](const Text& d) { return request(d, false, false, true); },
      {
          {"short link", "拼多多 https://p.pinduoduo.com/AbCd1234 百亿补贴", noChange, Outcome::Converted,
           "拼多多 https://p\\.pinduoduo\\.com/\\w{8} 百亿补贴", Step::None, Cause::None, "转换完毕"},
          {"goods link", "https://mobile.yangkeduo.com/goods.html?goods_id=345678901234", noChange, Outcome::Converted,
           "https://p\\.pinduoduo\\.com/\\w{8}", Step::None, Cause::None, "转换完毕"},
          {"not promoted", "https://p.pinduoduo.com/Unknown1", noChange, Outcome::NotSupported, "", Step::None,
           Cause::None, "多多进宝不推广"},
          {"call limit", "https://p.pinduoduo.com/LimitHit", noChange, Outcome::Failed, "", Step::PddApi,
           Cause::Refused, "pdd.ddk.goods.zs.unit.url.gen：接口调用次数超限"},
          {"bad signature", "https://p.pinduoduo.com/AbCd1234", [](auto& r) { r.affiliate.pdd.clientSecret = "wrong"; },
           Outcome::Failed, "", Step::PddApi, Cause::Refused, "签名错误"},
          {"partly converted", "https://p.pinduoduo.com/AbCd1234 https://p.pinduoduo.com/Unknown1", noChange,
           Outcome::PartlyConverted, "", Step::None, Cause::None, "1.https://p.pinduoduo.com/Unknown1"},
          {"unknown position", "https://p.pinduoduo.com/AbCd1234", [](auto& r) { r.affiliate.pdd.pid = "1_2"; },
           Outcome::Failed, "", Step::PddApi, Cause::Refused, "推广位ID不存在（60010）"},
          {"an answer with an empty link", "https://p.pinduoduo.com/EmptyLink", noChange, Outcome::Failed, "",
           Step::PddApi, Cause::Unreadable, "short_url为空"},
          {"an error sent in GBK", "https://p.pinduoduo.com/GbkLimit", noChange, Outcome::Failed, "", Step::PddApi,
           Cause::Refused, "接口调用次数超限，请稍后再试"},
      });
}

TEST_F(OpenApiTest, AMixedDealConvertsThroughAllThreeAndAMissingAccountIsLeftOver) {
  const Text deal =
      "①保温杯￥Ab3dEf5hIj7￥\r\n②京东 https://u.jd.com/Ab12Cd3\r\n③拼多多 https://p.pinduoduo.com/AbCd1234";
  const ConversionResult all = convertDeal(request(deal, true, true, true));
  EXPECT_EQ(all.outcome, Outcome::Converted) << statusText(all);
  EXPECT_TRUE(matchesWhole(
      "①保温杯￥\\w{11}￥\r\n②京东 https://u\\.jd\\.com/\\w{7}\r\n③拼多多 https://p\\.pinduoduo\\.com/\\w{8}",
      all.text))
      << all.text;

  const ConversionResult noPdd = convertDeal(request(deal, true, true, false));
  EXPECT_EQ(noPdd.outcome, Outcome::PartlyConverted);
  EXPECT_TRUE(isFailure(noPdd.outcome));
  EXPECT_EQ(noPdd.text, deal);
  EXPECT_NE(statusText(noPdd).find("https://p.pinduoduo.com/AbCd1234（未设置多多进宝账号，原样保留）"), Text::npos)
      << statusText(noPdd);
}

TEST_F(OpenApiTest, WithoutTheirOwnAccountsTaobaoAndJdTakeTheOlderRoads) {
  test::StandinServer service;
  ASSERT_TRUE(service.running());
  ConversionRequest r = request(
      "保温杯 ￥Ab3dEf5hIj7￥ 京东 https://item.jd.com/100012043978.html 拼多多 https://p.pinduoduo.com/AbCd1234",
      false, false, true);
  r.taobao = {"demo-appkey", "123456", "mm_1_2_3"};
  r.jdCookie = "pt_key=AAJk; pt_pin=user";
  r.addresses = {Text(service.baseUrl()), Text(service.baseUrl())};
  const ConversionResult result = convertDeal(r);
  EXPECT_EQ(result.outcome, Outcome::Converted) << statusText(result);
  EXPECT_TRUE(matchesWhole(
      "保温杯 ￥\\w{11}￥ 京东 https://u\\.jd\\.com/\\w{7} 拼多多 https://p\\.pinduoduo\\.com/\\w{8}", result.text))
      << result.text;
  const std::string served = service.requestsJson();
  EXPECT_NE(served.find("open_shangpin_id"), std::string::npos);
  EXPECT_NE(served.find("/cps/zl"), std::string::npos);
  EXPECT_EQ(gateway.requestsJson().find(kTaobaoConvertMethod), std::string::npos);
}

// The answers read from their bodies, as the gateways may send them.
TEST(TaobaoAnswerTest, EntriesAreMatchedByWhatTheyNameNeverByTheirPlace) {
  const std::vector<Text> forms = {"￥Ab3dEf5hIj7￥", "https://item.taobao.com/item.htm?id=612345678901"};
  const auto entry = [](const std::string& named, const std::string& token) {
    return "{\"input_material_url\":\"" + named + "\",\"link_info_dto\":{\"cps_short_tpwd\":\"" + token + "\"}}";
  };
  const auto body = [](const std::string& entries) {
    return "{\"tbk_dg_general_link_convert_response\":{\"data\":{\"material_url_list\":{\"material_url_list\":[" +
           entries + "]}}}}";
  };
  const std::string token = entry(platform::toUtf8("Ab3dEf5hIj7"), "T1");
  const std::string link = entry("https:\\/\\/item.taobao.com\\/item.htm?id=612345678901", "T2");
  struct Case {
    const char* what;
    std::string body;
    std::vector<Text> replacements;  // empty: the whole answer fails
    Text why;
  };
  const Case cases[] = {
      {"in the order asked", body(entry(platform::toUtf8("￥Ab3dEf5hIj7￥"), "T1") + "," + link), {"T1", "T2"}, ""},
      // The token named without its marks, and the entries the other way round.
      {"reversed, marks left out", body(link + "," + token), {"T1", "T2"}, ""},
      {"an entry naming nothing asked", body(token + "," + entry("Zz9Yy8Xx7Ww", "T3")), {}, "对不上：Zz9Yy8Xx7Ww"},
      {"one material answered twice", body(token + "," + token + "," + link), {}, "同一物料出现两次"},
      {"a material left unanswered", body(token), {}, "答复中没有https://item.taobao.com/item.htm?id=612345678901"},
      {"no JSON", "<html>busy</html>", {}, "答复无法识别"},
      {"another shape", "{\"tbk_dg_general_link_convert_response\":{}}", {}, "没有material_url_list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<MaterialResult> results = readTaobaoAnswer(c.body, forms, TaobaoOutput::Token);
    ASSERT_EQ(results.size(), forms.size());
    for (std::size_t i = 0; i < forms.size(); ++i) {
      if (c.replacements.empty()) {
        EXPECT_EQ(results[i].outcome, MaterialOutcome::Failed);
        EXPECT_NE(results[i].failure.detail.find(c.why), Text::npos) << results[i].failure.detail;
      } else {
        EXPECT_EQ(results[i].outcome, MaterialOutcome::Converted);
        EXPECT_EQ(results[i].replacement, c.replacements[i]);
      }
    }
  }
  // An answer that names two materials alike cannot tell them apart.
  const std::vector<MaterialResult> alike =
      readTaobaoAnswer(body(token), {"￥Ab3dEf5hIj7￥", "(Ab3dEf5hIj7)"}, TaobaoOutput::Token);
  EXPECT_EQ(alike.front().outcome, MaterialOutcome::Failed);
  EXPECT_NE(alike.front().failure.detail.find("不止一个"), Text::npos);
}

TEST(TaobaoAnswerTest, AnAnswerInAnotherOrderNeverSwapsTheLinksOfADeal) {
  test::ScriptedServer top;
  ASSERT_TRUE(top.running());
  // The gateway answers for the link first and names the token without its marks.
  const std::string answer =
      "{\"tbk_dg_general_link_convert_response\":{\"data\":{\"material_url_list\":{\"material_url_list\":["
      "{\"input_material_url\":\"https:\\/\\/item.taobao.com\\/item.htm?id=612345678901\","
      "\"link_info_dto\":{\"cps_short_url\":\"https:\\/\\/s.click.taobao.com\\/ForLink\"}},"
      "{\"input_material_url\":\"Ab3dEf5hIj7\","
      "\"link_info_dto\":{\"cps_short_url\":\"https:\\/\\/s.click.taobao.com\\/ForTokn\"}}]}}}}";
  ASSERT_TRUE(top.answer("/router/rest", test::httpResponse("HTTP/1.1 200 OK", "", answer)));
  ConversionRequest r;
  r.dealText = "一￥Ab3dEf5hIj7￥ 二 https://item.taobao.com/item.htm?id=612345678901";
  r.affiliate = demoAccounts(top.baseUrl(), top.baseUrl(), top.baseUrl());
  r.affiliate.taobao.output = TaobaoOutput::Link;
  const ConversionResult result = convertDeal(r);
  EXPECT_EQ(result.outcome, Outcome::Converted) << statusText(result);
  EXPECT_EQ(result.text, "一https://s.click.taobao.com/ForTokn 二 https://s.click.taobao.com/ForLink");
}

TEST_F(OpenApiTest, ForJdOrPddOnlyDealsNotSupportedGivesNoTaobaoTokenReasons) {
  struct Case {
    Text deal;
    bool taobaoReasons;
  };
  const Case cases[] = {
      {"https://item.jd.com/404.html", false},
      {"https://p.pinduoduo.com/Unknown1", false},
      {"https://item.jd.com/404.html ￥Unknown1234￥", true},
  };
  for (const Case& c : cases) {
    const ConversionResult result = convertDeal(request(c.deal, true, true, true));
    ASSERT_EQ(result.outcome, Outcome::NotSupported) << c.deal;
    const Text status = statusText(result);
    EXPECT_EQ(status.rfind("不支持转换，原文输出\r\n", 0), 0u) << status;
    EXPECT_EQ(status.find("淘口令") != Text::npos, c.taobaoReasons) << status;
    EXPECT_NE(status.find("未转换：1." + c.deal.substr(0, c.deal.find(' '))), Text::npos) << status;
  }
}

TEST_F(OpenApiTest, WithAnAccountSetATextWithoutMaterialIsNothingToConvertAndAsksNobody) {
  test::StandinServer service;
  ASSERT_TRUE(service.running());
  const Text deal = "今晚8点开抢，定好闹钟！jd";
  ConversionRequest r = request(deal, true, false, false);
  // The older roads are set too, and stay unasked.
  r.taobao = {"demo-appkey", "123456", "mm_1_2_3"};
  r.jdCookie = "pt_key=AAJk; pt_pin=user";
  r.addresses = {Text(service.baseUrl()), Text(service.baseUrl())};
  const ConversionResult result = convertDeal(r);
  EXPECT_EQ(result.outcome, Outcome::NothingToConvert);
  EXPECT_FALSE(isFailure(result.outcome));
  EXPECT_EQ(result.text, deal);
  EXPECT_EQ(statusText(result), kStatusNothingToConvert);
  EXPECT_EQ(gateway.requestsJson(), "[]");
  EXPECT_EQ(service.requestsJson(), "[]");
}

// A bare code in brackets, as the recogniser finds it, is a token only if
// the platform knows it; the gateway here refuses a whole call for one it
// cannot read, as TOP does.
TEST_F(OpenApiTest, ATentativeMaterialThePlatformDoesNotKnowStaysAsText) {
  const Text mixed = "索尼(PlayStation)手柄 ￥Ab3dEf5hIj7￥ 京东 https://u.jd.com/Ab12Cd3";
  const Text known = "买它(Ab3dEf5hIj7)现在";
  const Text alone = "苹果(AirPodsPro2)耳机";
  struct Case {
    const char* what;
    Text deal;
    std::function<void(ConversionRequest&)> change;
    Outcome outcome;
    Text converted;  // a pattern
  };
  const Case cases[] = {
      {"beside sure materials", mixed, noChange, Outcome::Converted,
       "索尼\\(PlayStation\\)手柄 ￥\\w{11}￥ 京东 https://u\\.jd\\.com/\\w{7}"},
      {"one the platform knows", known, noChange, Outcome::Converted, "买它￥\\w{11}￥现在"},
      {"alone", alone, noChange, Outcome::NothingToConvert, ""},
      {"without a Taobao account", alone, [](auto& r) { r.affiliate.taobao = {}; }, Outcome::NothingToConvert, ""},
      {"beside one not promoted", "(PlayStation) ￥Unknown1234￥", noChange, Outcome::NotSupported, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConversionRequest r = request(c.deal, true, true, false);
    c.change(r);
    const ConversionResult result = convertDeal(r);
    EXPECT_EQ(result.outcome, c.outcome) << statusText(result);
    if (c.outcome == Outcome::Converted) {
      EXPECT_TRUE(matchesWhole(c.converted, result.text)) << result.text;
    } else {
      EXPECT_EQ(result.text, c.deal);
      EXPECT_EQ(statusText(result).find("PlayStation"), Text::npos) << "text is no material left over";
    }
  }
  // A call that did not get through says nothing about the material.
  ConversionRequest unreachable = request(alone, true, false, false);
  unreachable.affiliate.gateways.taobao = "http://127.0.0.1:" + platform::toText(test::closedPort()) + "/router/rest";
  const ConversionResult result = convertDeal(unreachable);
  EXPECT_EQ(result.outcome, Outcome::Failed);
  EXPECT_EQ(result.failure.cause, Cause::Unreachable);
}

TEST(OpenApiConcurrencyTest, TheCallsOfADealRunTogetherAtMostFourPerGateway) {
  test::AffiliateGateway gateway({"--delay-ms", "500"});
  ASSERT_TRUE(gateway.running());
  ConversionRequest r;
  r.dealText =
      "https://u.jd.com/Aa11111 https://u.jd.com/Bb22222 https://u.jd.com/Cc33333 https://u.jd.com/Dd44444 "
      "https://u.jd.com/Ee55555 https://u.jd.com/Ff66666";
  r.affiliate = gateway.accounts();
  const ConversionResult result = convertDeal(r);
  EXPECT_EQ(result.outcome, Outcome::Converted) << statusText(result);
  EXPECT_EQ(count(gateway.requestsJson(), kJdConvertMethod), 6);
  EXPECT_EQ(gateway.mostAtOnce(), kCallsPerGateway);
}

TEST(OpenApiConcurrencyTest, ACallerThatStopsWaitingAbandonsTheCallsUnderWay) {
  test::AffiliateGateway gateway({"--delay-ms", "3000"});
  ASSERT_TRUE(gateway.running());
  ConversionRequest r;
  r.dealText = "￥Ab3dEf5hIj7￥ https://u.jd.com/Ab12Cd3 https://p.pinduoduo.com/AbCd1234";
  r.affiliate = gateway.accounts();
  int asked = 0;
  const ConversionResult result = convertDeal(r, [&] { return ++asked < 3; });
  EXPECT_EQ(result.outcome, Outcome::Failed);
  EXPECT_EQ(result.failure.cause, Cause::Abandoned);
  EXPECT_EQ(result.text, r.dealText);
  EXPECT_EQ(asked, 3) << "asked on the caller's thread until it said no, not after";
}

// Why a call did not complete, in the user's terms: the extra CA bundle of
// the settings that cannot be read is not the server's certificate, and a
// gateway that sends the call round in circles did not break the connection.
TEST(OpenApiWordsTest, ACallThatDidNotCompleteSaysWhyInTheUsersTerms) {
  test::TempDir folder;
  const test::TestCertificates certificates = test::makeTestCertificates(folder.path());
  ASSERT_FALSE(certificates.caFile.empty());
  test::AffiliateGateway tls({"--cert", certificates.certFile, "--key", certificates.keyFile});
  test::ScriptedServer looping;
  ASSERT_TRUE(tls.running() && looping.running());
  ASSERT_TRUE(looping.answer(
      "/router/rest", test::httpResponse("HTTP/1.1 302 Found", "Location: /router/rest\r\nConnection: close\r\n", "")));
  struct Case {
    const char* what;
    std::string gateway;
    std::string caFile;
    Text status;
  };
  const Case cases[] = {
      {"a missing CA file", tls.baseUrl(), folder.file("no-such-ca.pem"),
       "转换失败：淘宝联盟转链失败（taobao.tbk.dg.general.link.convert：CA证书文件无法读取，请检查设置里的CA证书）"},
      {"an untrusted certificate", tls.baseUrl(), "",
       "转换失败：淘宝联盟转链失败（taobao.tbk.dg.general.link.convert：服务器证书不受信任）"},
      {"a redirect loop", looping.baseUrl(), "",
       "转换失败：淘宝联盟转链失败（taobao.tbk.dg.general.link.convert：服务器重定向次数过多，可能在循环跳转）"},
  };
  for (const Case& c : cases) {
    net::setExtraCaFile(c.caFile);
    ConversionRequest r;
    r.dealText = "好物￥Ab3dEf5hIj7￥";
    r.affiliate = demoAccounts(c.gateway, c.gateway, c.gateway);
    const ConversionResult result = convertDeal(r);
    EXPECT_EQ(result.outcome, Outcome::Failed) << c.what;
    EXPECT_EQ(statusText(result), c.status) << c.what;
  }
  net::setExtraCaFile("");
}

TEST(OpenApiConnectionsTest, KeptConnectionsPerGatewayOverHttps) {
  test::TempDir folder;
  const test::TestCertificates certificates = test::makeTestCertificates(folder.path());
  ASSERT_FALSE(certificates.caFile.empty());
  net::setExtraCaFile(certificates.caFile);
  // Answers that take a while, so that the calls of a deal overlap.
  const std::vector<std::string> tls = {"--cert", certificates.certFile, "--key", certificates.keyFile, "--delay-ms",
                                        "200"};
  test::AffiliateGateway taobao(tls);
  test::AffiliateGateway jd(tls);
  ASSERT_TRUE(taobao.running() && jd.running());
  ConversionRequest r;
  r.dealText =
      "一￥Ab3dEf5hIj7￥ 二 https://item.taobao.com/item.htm?id=612345678901 三 m.tb.cn/h.5FZbR1u\r\n"
      "四 https://item.jd.com/100012043978.html 五 https://u.jd.com/Ab12Cd3";
  r.affiliate = demoAccounts(taobao.baseUrl(), jd.baseUrl(), jd.baseUrl());
  r.affiliate.pdd = {};
  // The relay's: kept for every deal it converts.
  const net::Connections connections;
  r.connections = &connections;
  for (int deal = 0; deal < 2; ++deal) {
    const ConversionResult result = convertDeal(r);
    EXPECT_EQ(result.outcome, Outcome::Converted) << statusText(result);
  }
  // The Taobao materials go in one call; the two JD calls go together, each
  // on a connection of its own, and the next deal's calls take them again.
  EXPECT_EQ(taobao.connections(), 1);
  EXPECT_EQ(jd.connections(), 2);
  EXPECT_EQ(count(jd.requestsJson(), kJdConvertMethod), 4);
  net::setExtraCaFile("");
}

}  // namespace
}  // namespace quellbo::convert
