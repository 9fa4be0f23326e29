#include "convert/open_api_roads.h"

#include <gtest/gtest.h>

#include <functional>

#include "data/regex_matcher.h"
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
  runCases([&](const Text& d) { return request(d, true, false, false); },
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
               {"partly converted", "一￥Ab3dEf5hIj7￥ 二￥Unknown1234￥", noChange, Outcome::PartlyConverted, "",
                Step::None, Cause::None, "未转换的有：1.￥Unknown1234￥"},
           });
  // One call carried every Taobao material of a deal.
  const std::string requests = gateway.requestsJson();
  EXPECT_NE(requests.find(platform::toUtf8("\"material_list\":\"￥Ab3dEf5hIj7￥,￥Unknown1234￥\"")),
            std::string::npos);
  EXPECT_NE(requests.find("\"biz_scene_id\":\"1\""), std::string::npos);
  EXPECT_NE(requests.find("\"adzone_id\":\"333\""), std::string::npos);
}

TEST_F(OpenApiTest, JdMaterialsThroughThePromotionMethod) {
  runCases([&](const Text& d) { return request(d, false, true, false); },
           {
               {"item link", "京东好物 https://item.jd.com/100012043978.html 限时", noChange, Outcome::Converted,
                "京东好物 https://u\\.jd\\.com/\\w{7} 限时", Step::None, Cause::None, "转换完毕"},
               {"short links", "一 u.jd.com/Ab12Cd3 二 https://3.cn/10-Ab12Cd", noChange, Outcome::Converted,
                "一 https://u\\.jd\\.com/\\w{7} 二 https://u\\.jd\\.com/\\w{7}", Step::None, Cause::None, "转换完毕"},
               {"not promoted", "https://item.jd.com/404.html", noChange, Outcome::NotSupported, "", Step::None,
                Cause::None, "京东联盟不推广：推广链接生成失败，物料不支持推广（2001702）"},
               {"call limit", "https://u.jd.com/LimitHit", noChange, Outcome::Failed, "", Step::JdApi, Cause::Refused,
                "转换失败：京东联盟转链失败（jd.union.open.promotion.common.get：调用次数超限（1010））"},
               {"bad signature", "https://u.jd.com/Ab12Cd3", [](auto& r) { r.affiliate.jd.appSecret = "wrong"; },
                Outcome::Failed, "", Step::JdApi, Cause::Refused, "签名无效"},
               {"partly converted", "https://u.jd.com/Ab12Cd3 https://item.jd.com/404.html", noChange,
                Outcome::PartlyConverted, "", Step::None, Cause::None, "1.https://item.jd.com/404.html"},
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

TEST(OpenApiConnectionsTest, OneConnectionPerGatewayOverHttps) {
  test::TempDir folder;
  const test::TestCertificates certificates = test::makeTestCertificates(folder.path());
  ASSERT_FALSE(certificates.caFile.empty());
  net::setExtraCaFile(certificates.caFile);
  const std::vector<std::string> tls = {"--cert", certificates.certFile, "--key", certificates.keyFile};
  test::AffiliateGateway taobao(tls);
  test::AffiliateGateway jd(tls);
  ASSERT_TRUE(taobao.running() && jd.running());
  ConversionRequest r;
  r.dealText =
      "一￥Ab3dEf5hIj7￥ 二 https://item.taobao.com/item.htm?id=612345678901 三 m.tb.cn/h.5FZbR1u\r\n"
      "四 https://item.jd.com/100012043978.html 五 https://u.jd.com/Ab12Cd3";
  r.affiliate = demoAccounts(taobao.baseUrl(), jd.baseUrl(), jd.baseUrl());
  r.affiliate.pdd = {};
  const ConversionResult result = convertDeal(r);
  EXPECT_EQ(result.outcome, Outcome::Converted) << statusText(result);
  EXPECT_EQ(taobao.connections(), 1);
  EXPECT_EQ(jd.connections(), 1);
  EXPECT_EQ(count(jd.requestsJson(), kJdConvertMethod), 2);
  net::setExtraCaFile("");
}

}  // namespace
}  // namespace quellbo::convert
