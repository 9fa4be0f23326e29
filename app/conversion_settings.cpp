#include "app/conversion_settings.h"

#include "app/box_names.h"
#include "app/settings_file.h"
#include "convert/promotion_ids.h"
#include "platform/ini_file.h"

namespace quellbo::app {

using platform::IniFile;
using platform::trimText;

namespace {

constexpr const char* kTaobaoGateway = "淘宝开放平台";
constexpr const char* kJdGateway = "京东开放平台";
constexpr const char* kPddGateway = "多多进宝开放平台";
constexpr const char* kOutputToken = "口令";
constexpr const char* kOutputLink = "链接";

}  // namespace

convert::AffiliateAccounts loadAffiliateAccounts(const Text& settingsFile) {
  const IniFile ini = IniFile::load(settingsFile);
  // Keys and ids pasted from a web page often carry blanks around them; a
  // secret's own quotes are part of it.
  const auto text = [&](const char* section, const char* key) {
    return trimText(settingValue(ini, section, key).value_or(""));
  };
  const auto gateway = [&](const char* key, const Text& fallback) {
    const Text value = text(kServiceSection, key);
    return value.empty() ? fallback : value;
  };
  const convert::ApiGateways defaults;
  convert::AffiliateAccounts accounts;
  accounts.taobao = {.appKey = text(kTaobaoSection, "AppKey"),
                     .appSecret = text(kTaobaoSection, "AppSecret"),
                     .pid = text(kTaobaoSection, "推广位"),
                     .output = text(kTaobaoSection, "输出") == kOutputLink ? convert::TaobaoOutput::Link
                                                                           : convert::TaobaoOutput::Token};
  accounts.jd = {.appKey = text(kJdSection, "AppKey"),
                 .appSecret = text(kJdSection, "AppSecret"),
                 .siteId = text(kJdSection, "网站ID"),
                 .positionId = text(kJdSection, "推广位ID")};
  accounts.pdd = {.clientId = text(kPddSection, "ClientId"),
                  .clientSecret = text(kPddSection, "ClientSecret"),
                  .pid = text(kPddSection, "推广位")};
  accounts.gateways = {.taobao = gateway(kTaobaoGateway, defaults.taobao),
                       .jd = gateway(kJdGateway, defaults.jd),
                       .pdd = gateway(kPddGateway, defaults.pdd)};
  return accounts;
}

TextList accountProblems(const convert::AffiliateAccounts& accounts) {
  TextList problems;
  // A field the platform's account needs, checked once the account is set.
  const auto needed = [&](const Text& platform, const Text& key, const Text& account, const Text& value) {
    if (!trimText(account).empty() && trimText(value).empty()) problems.push_back(platform + "填了" + key);
  };
  const auto shaped = [&](const Text& platform, const Text& key, const Text& value, bool fits, const Text& shape) {
    const Text v = trimText(value);
    if (!v.empty() && !fits) problems.push_back(platform + "的" + key + "“" + v + "”不对，应是" + shape);
  };
  const Text appKeyNeeds = "AppKey，还要填";
  const convert::TaobaoApiAccount& taobao = accounts.taobao;
  needed(kTaobaoSection, appKeyNeeds + "AppSecret", taobao.appKey, taobao.appSecret);
  needed(kTaobaoSection, appKeyNeeds + "推广位", taobao.appKey, taobao.pid);
  shaped(kTaobaoSection, "推广位", taobao.pid, convert::taobaoAdzoneId(trimText(taobao.pid)).has_value(),
         convert::kTaobaoPidShape);
  const convert::JdApiAccount& jd = accounts.jd;
  needed(kJdSection, appKeyNeeds + "AppSecret", jd.appKey, jd.appSecret);
  needed(kJdSection, appKeyNeeds + "网站ID", jd.appKey, jd.siteId);
  shaped(kJdSection, "网站ID", jd.siteId, convert::isJdId(trimText(jd.siteId)), convert::kJdIdShape);
  shaped(kJdSection, "推广位ID", jd.positionId, convert::isJdId(trimText(jd.positionId)), convert::kJdIdShape);
  const convert::PddApiAccount& pdd = accounts.pdd;
  needed(kPddSection, "ClientId，还要填ClientSecret", pdd.clientId, pdd.clientSecret);
  needed(kPddSection, "ClientId，还要填推广位", pdd.clientId, pdd.pid);
  shaped(kPddSection, "推广位", pdd.pid, convert::isPddPid(trimText(pdd.pid)), convert::kPddPidShape);
  return problems;
}

bool saveAffiliateAccounts(const Text& settingsFile, const convert::AffiliateAccounts& accounts) {
  IniFile ini = IniFile::load(settingsFile);
  const auto set = [&](const char* section, const char* key, const Text& value) {
    ini.setValue(section, key, trimText(value));
  };
  set(kTaobaoSection, "AppKey", accounts.taobao.appKey);
  set(kTaobaoSection, "AppSecret", accounts.taobao.appSecret);
  set(kTaobaoSection, "推广位", accounts.taobao.pid);
  set(kTaobaoSection, "输出", accounts.taobao.output == convert::TaobaoOutput::Link ? kOutputLink : kOutputToken);
  set(kJdSection, "AppKey", accounts.jd.appKey);
  set(kJdSection, "AppSecret", accounts.jd.appSecret);
  set(kJdSection, "网站ID", accounts.jd.siteId);
  set(kJdSection, "推广位ID", accounts.jd.positionId);
  set(kPddSection, "ClientId", accounts.pdd.clientId);
  set(kPddSection, "ClientSecret", accounts.pdd.clientSecret);
  set(kPddSection, "推广位", accounts.pdd.pid);
  set(kServiceSection, kTaobaoGateway, accounts.gateways.taobao);
  set(kServiceSection, kJdGateway, accounts.gateways.jd);
  set(kServiceSection, kPddGateway, accounts.gateways.pdd);
  return ini.save(settingsFile);
}

convert::ConversionRequest conversionRequest(const Text& dealText, const BoxReader& box,
                                             const RemoteAddresses& addresses,
                                             const convert::AffiliateAccounts& affiliate) {
  return {
      .dealText = dealText,
      .taobao = {.appkey = box(kAppkeyBox), .sid = box(kSidBox), .pid = box(kPidBox)},
      .tokenStyle = {.text = box(kTokenTextBox), .logo = box(kTokenLogoBox)},
      .jdCookie = box(kJdCookieBox),
      .addresses = {.conversionApi = addresses.conversionApi, .jdConverter = addresses.jdConverter},
      .affiliate = affiliate,
  };
}

}  // namespace quellbo::app
