#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include "app/conversion_settings.h"
#include "app/form_spec.h"
#include "app/remote_addresses.h"
#include "app/settings_file.h"
#include "platform/encodings.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "tests/support/affiliate_gateway.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_server.h"
#include "tests/support/standin_server.h"
#include "tests/support/temp_dir.h"

namespace quellbo::app {
namespace {

// A literal in these sources is GB18030; the pipes carry UTF-8.
std::string utf8(const Text& text) { return platform::toUtf8(text); }

Text formDefault(const Text& name) {
  for (const auto& c : mainForm().controls) {
    if (name == c.name) return c.text;
  }
  return {};
}

struct Ran {
  std::optional<int> status;
  std::string out;
  std::string err;
};

Ran run(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const auto status = runCommandLine(args, {in, out, err});
  return {status, out.str(), err.str()};
}

TEST(CommandLineTest, ArgumentsAndInputAreCheckedBeforeAnythingRuns) {
  test::TempDir dir;
  const std::string settings = dir.file("settings.ini");
  dir.write("settings.ini", "[服务]\r\n转链接口=http://127.0.0.1:1\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string outHas;
    std::string errHas;
    bool usage;  // the usage line follows on standard error
  };
  const Case cases[] = {
      {{"--version"}, "", 0, "quellbo " + utf8(formDefault("编辑框14")) + "\n", "", false},
      {{"--help"}, "", 0, "quellbo convert [--settings", "", false},
      {{"convert", "--help"}, "", 0, "quellbo convert [--settings", "", false},
      {{"-x"}, "", 2, "", utf8("未知参数：-x"), true},
      {{"--version", "extra"}, "", 2, "", utf8("未知参数：--version"), true},
      {{"frobnicate"}, "", 2, "", utf8("未知参数：frobnicate"), true},
      {{"convert", "--verbose"}, "", 2, "", utf8("未知参数：--verbose"), true},
      {{"convert", "--settings"}, "", 2, "", utf8("--settings 后面要有文件名"), true},
      {{"convert", "--settings", dir.file("missing.ini")}, "x", 2, "", dir.file("missing.ini"), true},
      {{"convert", "--settings", dir.path()}, "x", 2, "", utf8("读不到设置文件"), true},
      // None of these reaches the service, which is not there: the input is
      // refused in one line, or there is nothing to convert.
      {{"convert", "--settings", settings}, "", 3, "", utf8("输入为空"), false},
      {{"convert", "--settings=" + settings}, "a\xC0\xAF", 2, "", utf8("不是 UTF-8"), false},
      {{"convert", "--settings", settings}, "\xE5\xA5", 2, "", utf8("不是 UTF-8"), false},
      {{"convert", "--settings", settings}, std::string("a\0b", 3), 2, "", utf8("空字符"), false},
  };
  for (const auto& c : cases) {
    const std::string line = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
    const Ran ran = run(c.args, c.input);
    EXPECT_EQ(ran.status, c.status) << line;
    if (c.outHas.empty()) {
      EXPECT_EQ(ran.out, "") << line;
    }
    EXPECT_NE(ran.out.find(c.outHas), std::string::npos) << line << "\n" << ran.out;
    EXPECT_NE(ran.err.find(c.errHas), std::string::npos) << line << "\n" << ran.err;
    EXPECT_EQ(ran.err.find(utf8("用法：quellbo")) != std::string::npos, c.usage) << line << "\n" << ran.err;
  }
}

TEST(CommandLineTest, NoArgumentsOpenTheWindow) { EXPECT_EQ(run({}).status, std::nullopt); }

// The program itself, as a script runs it: no display, a text in, the result
// out. Its copy in a folder of its own keeps its settings in data/ there.
class ConvertCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running());
    std::filesystem::copy_file(QUELLBO_EXECUTABLE, dir.file("quellbo"));
    ASSERT_TRUE(platform::createDirectories(dir.fileText("data")));
    writeSettings(dir.fileText("data/setsoft.ini"), "demo-appkey");
  }

  void writeSettings(const Text& file, const Text& appkey) const {
    platform::IniFile ini;
    ini.setValue(kServiceSection, "转链接口", Text(server.baseUrl()));
    ini.setValue(kServiceSection, "京粉转链", Text(server.baseUrl()));
    ini.setValue(kEditBoxSection, "编辑框3", appkey);
    ini.setValue(kEditBoxSection, "编辑框4", Text("123456"));
    ini.setValue(kEditBoxSection, "编辑框5", Text("mm_1_2_3"));
    ini.setValue(kEditBoxSection, "编辑框13", Text("pt_key=abc; pt_pin=x"));
    ASSERT_TRUE(ini.save(file));
  }

  test::StandinServer server;
  test::TempDir dir;
};

TEST_F(ConvertCommandTest, ConvertsAPipedTextAndSaysHowItWent) {
  test::TempDir elsewhere;
  writeSettings(elsewhere.fileText("mine.ini"), "other-appkey");
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> args;  // after "convert"
    int status;
    Text out;               // a pattern for the whole standard output
    std::string requested;  // a piece of some request the service saw; "" for none at all
  };
  // Nothing listens on port 1; the JD converter turns away a request
  // whose cookie has no login in it; without a cookie it is not asked.
  elsewhere.write("unreachable.ini", "[服务]\r\n转链接口=http://127.0.0.1:1\r\n[编辑框]\r\n编辑框3=demo-appkey\r\n");
  elsewhere.write("no-login.ini",
                  "[服务]\r\n京粉转链=" + server.baseUrl() + "\r\n[编辑框]\r\n编辑框13=pt_pin=expired\r\n");
  elsewhere.write("no-cookie.ini", "[服务]\r\n京粉转链=" + server.baseUrl() + "\r\n");
  // clang-format off
  const Case cases[] = {
      // Line breaks come back as they went in.
      {"Taobao converted", utf8("好物\n￥Ab3dEf5hIj7￥ 快抢\n"), {}, 0,
       "好物\n￥[A-Za-z0-9]{11}￥ 快抢\n", "appkey=demo-appkey&sid=123456"},
      {"JD converted", utf8("京东好物\nhttps://item.jd.com/100012043978.html\n"), {}, 0,
       "京东好物\nhttps://u\\.jd\\.com/[0-9a-f]{7}\n", "/cps/zl"},
      {"not supported", utf8("店铺口令 ￥Unknown1234￥ 快来\n"), {}, 3,
       "店铺口令 ￥Unknown1234￥ 快来\n", "content="},
      // The JD road, but no link in the text for the converter to replace.
      {"nothing replaced", utf8("jd 好物\n"), {}, 3, "jd 好物\n", "/cps/zl"},
      {"service refused", utf8("京东好物 https://item.jd.com/100012043978.html"),
       {"--settings", elsewhere.file("no-login.ini")}, 1, "", "/cps/zl"},
      {"no cookie, no request", utf8("京东好物 https://item.jd.com/100012043978.html\n"),
       {"--settings", elsewhere.file("no-cookie.ini")}, 3, "京东好物 https://item\\.jd\\.com/100012043978\\.html\n", ""},
      {"nothing to convert", utf8("今晚8点开抢，定好闹钟！\n"), {"--settings", elsewhere.file("no-cookie.ini")}, 3,
       "今晚8点开抢，定好闹钟！\n", ""},
      {"service unreachable", utf8("好物 ￥Ab3dEf5hIj7￥"), {"--settings", elsewhere.file("unreachable.ini")}, 1,
       "", ""},
      // "好 " and two bytes that begin no UTF-8 character.
      {"not UTF-8", "\xE5\xA5\xBD \xFF\xFE", {}, 2, "", ""},
      {"settings elsewhere", utf8("好物 ￥Ab3dEf5hIj7￥"), {"--settings", elsewhere.file("mine.ini")}, 0,
       "好物 ￥[A-Za-z0-9]{11}￥", "appkey=other-appkey"},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::vector<std::string> args = {dir.file("quellbo"), "convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The requests of this case: the JSON list grows at its end.
    const std::size_t seenBefore = server.requestsJson().size() - 1;
    const test::Finished run =
        test::runToEnd(args, {.input = c.input, .env = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}});
    const std::string seen = server.requestsJson().substr(seenBefore);

    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    EXPECT_TRUE(std::regex_match(run.out, std::regex(platform::toUtf8(c.out)))) << c.name << "\n" << run.out;
    if (c.status == 0) {
      EXPECT_NE(run.out, c.input) << c.name;
    }
    // Every outcome but success says why on standard error, in one line.
    if (c.status != 0) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << "\n" << run.err;
    }
    if (c.requested.empty()) {
      EXPECT_EQ(seen.find("\"path\""), std::string::npos) << c.name << "\n" << seen;
    } else {
      EXPECT_NE(seen.find(c.requested), std::string::npos) << c.name << "\n" << seen;
    }
  }
}

// The user's own accounts in the settings file, a deal with materials of all
// three platforms, and the stand-in gateways over HTTPS.
TEST_F(ConvertCommandTest, ConvertsAMixedDealThroughTheAccountsOfTheSettingsFile) {
  const test::TestCertificates certificates = test::makeTestCertificates(dir.path());
  ASSERT_FALSE(certificates.caFile.empty());
  test::AffiliateGateway gateway({"--cert", certificates.certFile, "--key", certificates.keyFile});
  ASSERT_TRUE(gateway.running());
  const convert::AffiliateAccounts accounts = gateway.accounts();
  // Each case's settings: the accounts as saved, then changed.
  const auto settings = [&](const char* name, const std::function<void(convert::AffiliateAccounts&)>& change) {
    convert::AffiliateAccounts changed = accounts;
    if (change) change(changed);
    const Text file = dir.fileText(name);
    EXPECT_TRUE(saveAffiliateAccounts(file, changed));
    EXPECT_TRUE(platform::writeIniValue(file, kServiceSection, "CA证书", Text(certificates.caFile)));
    return dir.file(name);
  };
  const std::string deal = utf8(
      "①保温杯 ￥Ab3dEf5hIj7￥\n②天猫 https://detail.tmall.com/item.htm?id=623456789012\n"
      "③京东 https://u.jd.com/Ab12Cd3\n④京东 https://item.jd.com/100012043978.html\n"
      "⑤拼多多 https://p.pinduoduo.com/AbCd1234\n");
  struct Case {
    const char* name;
    std::string settingsFile;
    int status;
    Text out;  // a pattern for the whole standard output
    Text err;  // a piece of standard error; "" for none
  };
  const Case cases[] = {
      {"every platform with its account", settings("all.ini", nullptr), 0,
       "①保温杯 ￥\\w{11}￥\n②天猫 ￥\\w{11}￥\n③京东 https://u\\.jd\\.com/\\w{7}\n"
       "④京东 https://u\\.jd\\.com/\\w{7}\n⑤拼多多 https://p\\.pinduoduo\\.com/\\w{8}\n",
       ""},
      {"no 多多进宝 account", settings("no-pdd.ini", [](auto& a) { a.pdd = {}; }), 1, "",
       "https://p.pinduoduo.com/AbCd1234（未设置多多进宝账号，原样保留）"},
      {"a wrong secret", settings("wrong-secret.ini", [](auto& a) { a.taobao.appSecret = "not-the-secret"; }), 1, "",
       "淘宝联盟转链失败（taobao.tbk.dg.general.link.convert：Invalid signature"},
  };
  for (const auto& c : cases) {
    const test::Finished run =
        test::runToEnd({dir.file("quellbo"), "convert", "--settings", c.settingsFile},
                       {.input = deal, .env = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}});
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    EXPECT_TRUE(std::regex_match(run.out, std::regex(platform::toUtf8(c.out)))) << c.name << "\n" << run.out;
    EXPECT_NE(run.err.find(utf8(c.err)), std::string::npos) << c.name << "\n" << run.err;
    EXPECT_EQ(run.err.find("secret"), std::string::npos) << c.name << ": no secret in what it says\n" << run.err;
  }
  // Every material went to its platform's method.
  const std::string seen = gateway.requestsJson();
  for (const char* method :
       {"taobao.tbk.dg.general.link.convert", "jd.union.open.promotion.common.get", "pdd.ddk.goods.zs.unit.url.gen"})
    EXPECT_NE(seen.find(method), std::string::npos) << method;
}

}  // namespace
}  // namespace quellbo::app
