#include "app/conversion_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "platform/ini_file.h"
#include "tests/support/temp_dir.h"

namespace quellbo::app {
namespace {

using convert::TaobaoOutput;

TEST(ConversionSettingsTest, WithoutTheSectionsNoAccountIsSetAndTheGatewaysAreTheirDefaults) {
  test::TempDir dir;
  dir.write("setsoft.ini", "[编辑框]\r\n编辑框3=appkey\r\n[服务]\r\n淘宝开放平台=\r\n");
  const convert::AffiliateAccounts accounts = loadAffiliateAccounts(dir.fileText("setsoft.ini"));
  EXPECT_EQ(accounts.taobao.appKey, "");
  EXPECT_EQ(accounts.taobao.output, TaobaoOutput::Token);
  EXPECT_EQ(accounts.jd.appKey, "");
  EXPECT_EQ(accounts.pdd.clientId, "");
  const convert::ApiGateways defaults;
  EXPECT_EQ(accounts.gateways.taobao, "https://eco.taobao.com/router/rest") << "an empty gateway means its default";
  EXPECT_EQ(accounts.gateways.jd, defaults.jd);
  EXPECT_EQ(accounts.gateways.pdd, defaults.pdd);
  // A file that is not there reads the same.
  EXPECT_EQ(loadAffiliateAccounts(dir.fileText("missing.ini")).gateways.pdd, defaults.pdd);
}

TEST(ConversionSettingsTest, EveryKeyComesBackAsSavedInItsSectionAndOtherSectionsStay) {
  test::TempDir dir;
  const Text file = dir.fileText("setsoft.ini");
  convert::AffiliateAccounts accounts;
  accounts.taobao = {
      .appKey = " 12345678 ", .appSecret = "淘宝secret", .pid = "mm_1_2_3", .output = TaobaoOutput::Link};
  accounts.jd = {.appKey = "jdkey", .appSecret = "jdsecret", .siteId = "4100", .positionId = "3003"};
  accounts.pdd = {.clientId = "pddid", .clientSecret = "pddsecret", .pid = "1234567_89012345"};
  accounts.gateways = {.taobao = "https://127.0.0.1:1/router/rest",
                       .jd = "https://127.0.0.1:2/routerjson",
                       .pdd = "https://127.0.0.1:3/api/router"};
  ASSERT_TRUE(saveAffiliateAccounts(file, accounts));
  // A new file holds keys: its owner alone may read it.
  struct stat info {};
  ASSERT_EQ(stat(dir.file("setsoft.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The keys as the settings-file table names them.
  const std::map<std::pair<Text, Text>, Text> stored = {
      {{"淘宝联盟", "AppKey"}, "12345678"},
      {{"淘宝联盟", "AppSecret"}, "淘宝secret"},
      {{"淘宝联盟", "推广位"}, "mm_1_2_3"},
      {{"淘宝联盟", "输出"}, "链接"},
      {{"京东联盟", "AppKey"}, "jdkey"},
      {{"京东联盟", "AppSecret"}, "jdsecret"},
      {{"京东联盟", "网站ID"}, "4100"},
      {{"京东联盟", "推广位ID"}, "3003"},
      {{"多多进宝", "ClientId"}, "pddid"},
      {{"多多进宝", "ClientSecret"}, "pddsecret"},
      {{"多多进宝", "推广位"}, "1234567_89012345"},
      {{"服务", "淘宝开放平台"}, "https://127.0.0.1:1/router/rest"},
      {{"服务", "京东开放平台"}, "https://127.0.0.1:2/routerjson"},
      {{"服务", "多多进宝开放平台"}, "https://127.0.0.1:3/api/router"},
  };
  for (const auto& [where, value] : stored) {
    EXPECT_EQ(platform::readIniValue(file, where.first, where.second), value) << where.first << " " << where.second;
  }

  // Saving again keeps what else the file holds.
  ASSERT_TRUE(platform::writeIniValue(file, "服务", "转链接口", "http://127.0.0.1:9"));
  ASSERT_TRUE(platform::writeIniValue(file, "编辑框", "编辑框3", "appkey"));
  accounts.taobao.output = TaobaoOutput::Token;
  ASSERT_TRUE(saveAffiliateAccounts(file, accounts));
  EXPECT_EQ(platform::readIniValue(file, "服务", "转链接口"), "http://127.0.0.1:9");
  EXPECT_EQ(platform::readIniValue(file, "编辑框", "编辑框3"), "appkey");
  EXPECT_EQ(platform::readIniValue(file, "淘宝联盟", "输出"), "口令");

  const convert::AffiliateAccounts back = loadAffiliateAccounts(file);
  EXPECT_EQ(back.taobao.appKey, "12345678");
  EXPECT_EQ(back.taobao.appSecret, accounts.taobao.appSecret);
  EXPECT_EQ(back.taobao.pid, accounts.taobao.pid);
  EXPECT_EQ(back.taobao.output, TaobaoOutput::Token);
  EXPECT_EQ(back.jd.appKey, accounts.jd.appKey);
  EXPECT_EQ(back.jd.appSecret, accounts.jd.appSecret);
  EXPECT_EQ(back.jd.siteId, accounts.jd.siteId);
  EXPECT_EQ(back.jd.positionId, accounts.jd.positionId);
  EXPECT_EQ(back.pdd.clientId, accounts.pdd.clientId);
  EXPECT_EQ(back.pdd.clientSecret, accounts.pdd.clientSecret);
  EXPECT_EQ(back.pdd.pid, accounts.pdd.pid);
  EXPECT_EQ(back.gateways.taobao, accounts.gateways.taobao);
  EXPECT_EQ(back.gateways.jd, accounts.gateways.jd);
  EXPECT_EQ(back.gateways.pdd, accounts.gateways.pdd);
}

// A secret may begin and end with a double quote; it is signed as it is, so
// it comes back with its quotes, while the older 服务 section reads as it did.
TEST(ConversionSettingsTest, AQuotedSecretKeepsItsQuotes) {
  test::TempDir dir;
  const Text file = dir.fileText("setsoft.ini");
  convert::AffiliateAccounts accounts;
  accounts.taobao = {.appKey = "12345678", .appSecret = "\"tb secret\"", .pid = "mm_1_2_3", .output = {}};
  accounts.jd = {.appKey = "jdkey", .appSecret = "\"jd\"secret\"", .siteId = "4100", .positionId = "3003"};
  accounts.pdd = {.clientId = "\"pddid\"", .clientSecret = "\"\"", .pid = "1234567_89012345"};
  ASSERT_TRUE(saveAffiliateAccounts(file, accounts));
  EXPECT_NE(dir.read("setsoft.ini").find("AppSecret=\"tb secret\"\r\n"), std::string::npos) << dir.read("setsoft.ini");

  const convert::AffiliateAccounts back = loadAffiliateAccounts(file);
  EXPECT_EQ(back.taobao.appSecret, "\"tb secret\"");
  EXPECT_EQ(back.jd.appSecret, "\"jd\"secret\"");
  EXPECT_EQ(back.pdd.clientId, "\"pddid\"");
  EXPECT_EQ(back.pdd.clientSecret, "\"\"");

  dir.write("older.ini",
            "[服务]\r\n淘宝开放平台=\"https://127.0.0.1:1/router/rest\"\r\n[淘宝联盟]\r\nAppSecret= \"s\" \r\n");
  const convert::AffiliateAccounts older = loadAffiliateAccounts(dir.fileText("older.ini"));
  EXPECT_EQ(older.gateways.taobao, "https://127.0.0.1:1/router/rest");
  EXPECT_EQ(older.taobao.appSecret, "\"s\"") << "blanks around go, the quotes stay";
}

TEST(ConversionSettingsTest, AnAccountWithAMissingOrMalformedIdIsNamed) {
  const auto account = [](auto change) {
    convert::AffiliateAccounts a;
    a.taobao = {.appKey = "12345678", .appSecret = "s", .pid = "mm_1_2_3", .output = {}};
    a.jd = {.appKey = "jdkey", .appSecret = "s", .siteId = "4100", .positionId = "3003"};
    a.pdd = {.clientId = "pddid", .clientSecret = "s", .pid = "1234567_89012345"};
    change(a);
    return a;
  };
  using Accounts = convert::AffiliateAccounts;
  struct Case {
    const char* what;
    Accounts accounts;
    TextList problems;
  };
  const Case cases[] = {
      {"all well", account([](Accounts&) {}), {}},
      {"nothing set", Accounts{}, {}},
      {"the Taobao pid without mm_",
       account([](Accounts& a) { a.taobao.pid = "123456_7890123_45678901234"; }),
       {"淘宝联盟的推广位“123456_7890123_45678901234”不对，应是mm_数字_数字_数字的完整PID"}},
      {"letters",
       account([](Accounts& a) { a.taobao.pid = "mm_a_b_c"; }),
       {"淘宝联盟的推广位“mm_a_b_c”不对，应是mm_数字_数字_数字的完整PID"}},
      {"a sign",
       account([](Accounts& a) { a.taobao.pid = " mm_1_2_-5 "; }),
       {"淘宝联盟的推广位“mm_1_2_-5”不对，应是mm_数字_数字_数字的完整PID"}},
      {"a malformed pid without an account",
       account([](Accounts& a) {
         a.taobao = {};
         a.taobao.pid = "mm_1_2_3abc";
       }),
       {"淘宝联盟的推广位“mm_1_2_3abc”不对，应是mm_数字_数字_数字的完整PID"}},
      {"no Taobao secret and pid",
       account([](Accounts& a) { a.taobao.appSecret = a.taobao.pid = " "; }),
       {"淘宝联盟填了AppKey，还要填AppSecret", "淘宝联盟填了AppKey，还要填推广位"}},
      {"JD ids",
       account([](Accounts& a) {
         a.jd.siteId = "网站4100";
         a.jd.positionId = "30 03";
       }),
       {"京东联盟的网站ID“网站4100”不对，应是数字", "京东联盟的推广位ID“30 03”不对，应是数字"}},
      {"no JD site", account([](Accounts& a) { a.jd.siteId = ""; }), {"京东联盟填了AppKey，还要填网站ID"}},
      {"no JD position: the method does without", account([](Accounts& a) { a.jd.positionId = ""; }), {}},
      {"the PDD pid",
       account([](Accounts& a) { a.pdd.pid = "mm_1_2_3"; }),
       {"多多进宝的推广位“mm_1_2_3”不对，应是数字_数字，如1234567_89012345"}},
      {"no PDD secret",
       account([](Accounts& a) { a.pdd.clientSecret = ""; }),
       {"多多进宝填了ClientId，还要填ClientSecret"}},
  };
  for (const Case& c : cases) EXPECT_EQ(accountProblems(c.accounts), c.problems) << c.what;
}

TEST(ConversionSettingsTest, TheOutputIsALinkOnlyWhenItSaysSo) {
  const struct {
    const char* stored;
    TaobaoOutput output;
  } cases[] = {
      {"链接", TaobaoOutput::Link}, {" 链接 ", TaobaoOutput::Link}, {"口令", TaobaoOutput::Token},
      {"", TaobaoOutput::Token},    {"link", TaobaoOutput::Token},  {"短链接", TaobaoOutput::Token},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    ASSERT_TRUE(platform::writeIniValue(dir.fileText("setsoft.ini"), "淘宝联盟", "输出", c.stored));
    EXPECT_EQ(loadAffiliateAccounts(dir.fileText("setsoft.ini")).taobao.output, c.output) << c.stored;
  }
}

TEST(ConversionSettingsTest, TheRequestTakesEachBoxAddressAndAccountFromItsPlace) {
  const std::map<Text, Text> boxes = {{"编辑框3", "appkey"},      {"编辑框4", "sid"},  {"编辑框5", "pid"},
                                      {"编辑框6", "文字"},        {"编辑框7", "logo"}, {"编辑框13", "cookie"},
                                      {"编辑框1", "not this one"}};
  const BoxReader box = [&](const char* name) {
    const auto found = boxes.find(name);
    return found == boxes.end() ? Text() : found->second;
  };
  RemoteAddresses addresses = defaultRemoteAddresses();
  addresses.conversionApi = "http://127.0.0.1:7";
  addresses.jdConverter = "http://127.0.0.1:8";
  convert::AffiliateAccounts affiliate;
  affiliate.jd.appKey = "jdkey";
  affiliate.gateways.pdd = "https://127.0.0.1:3/api/router";

  const convert::ConversionRequest request = conversionRequest("deal", box, addresses, affiliate);
  EXPECT_EQ(request.dealText, "deal");
  EXPECT_EQ(request.taobao.appkey, "appkey");
  EXPECT_EQ(request.taobao.sid, "sid");
  EXPECT_EQ(request.taobao.pid, "pid");
  EXPECT_EQ(request.tokenStyle.text, "文字");
  EXPECT_EQ(request.tokenStyle.logo, "logo");
  EXPECT_EQ(request.jdCookie, "cookie");
  EXPECT_EQ(request.addresses.conversionApi, "http://127.0.0.1:7");
  EXPECT_EQ(request.addresses.jdConverter, "http://127.0.0.1:8");
  EXPECT_EQ(request.affiliate.jd.appKey, "jdkey");
  EXPECT_EQ(request.affiliate.gateways.pdd, "https://127.0.0.1:3/api/router");
  EXPECT_EQ(request.connections, nullptr);
}

}  // namespace
}  // namespace quellbo::app
