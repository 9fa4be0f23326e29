#include "app/conversion_settings.h"

#include "app/box_names.h"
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
  // Keys and ids pasted from a web page often carry blanks around them.
  const auto text = [&](const char* section, const char* key) {
    return trimText(ini.value(section, key).value_or(""));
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
