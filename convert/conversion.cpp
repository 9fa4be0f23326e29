#include "convert/conversion.h"

#include <initializer_list>
#include <optional>

#include "convert/jd_road.h"
#include "convert/materials.h"
#include "convert/open_api_roads.h"
#include "convert/road_common.h"
#include "data/json_document.h"
#include "data/regex_matcher.h"
#include "net/http_read.h"
#include "platform/encodings.h"

namespace quellbo::convert {

using platform::findText;
using platform::replaceText;

namespace {

constexpr const char* kStatusDone = "转换完毕";
constexpr const char* kStatusNothingReplaced = "未替换：文中没有可替换的淘口令或链接，输出的是原文，请勿当作已转换发送";

constexpr const char* kItemIdTemplate = "/api/open_shangpin_id.ashx?appkey=#appkey#&sid=#sid#&content=#yw#&type=1";
constexpr const char* kCouponTemplate =
    "/api/open_gaoyongzhuanlian.ashx?appkey=#appkey#&sid=#sid#&pid=#pid#&num_iid=#url#&me=&relation_id=&signurl=3";
constexpr const char* kTokenTemplate =
    "/api/open_tkl_create.ashx?appkey=#appkey#&sid=#sid#&text=#text#&url=#url#&logo=#logo#&signurl=0";

constexpr const char* kCouponPath = "['tbk_privilege_get_response'].result.data['coupon_click_url']";

// One border character, eleven word characters, one border character; a
// border is any character below "0" or above U+9FA5.
constexpr const char* kTokenPattern = "[^u4e00-\\u9fa5]\\w{11}[^u4e00-\\u9fa5]";

struct Filling {
  const char* placeholder;
  const Text& value;
};

// Fills the placeholders one after another, every occurrence, exact case,
// values unencoded.
Text serviceUrl(const Text& base, const char* pathTemplate, std::initializer_list<Filling> fillings) {
  Text url = pathTemplate;
  for (const auto& f : fillings) url = replaceText(url, f.placeholder, f.value);
  return base + url;
}

// One call of the Taobao road: the answer parsed into the document, or why
// there is none.
std::optional<ConversionResult> readAnswer(data::JsonDocument& document, const Text& url, Step step,
                                           const ConversionRequest& request, const KeepGoing& keepGoing) {
  const net::HttpAnswer answer = net::httpGet(url, keepGoing, request.connections);
  if (answer.error == net::TransferError::Abandoned) {
    return failed(request.dealText, step, Cause::Abandoned, transferWords(answer.error));
  }
  if (answer.error != net::TransferError::None) {
    return failed(request.dealText, step, Cause::Unreachable, transferWords(answer.error));
  }
  if (answer.status >= 400) {
    return failed(request.dealText, step, Cause::HttpStatus,
                  "服务器返回HTTP " + platform::toText(static_cast<long long>(answer.status)),
                  static_cast<int>(answer.status));
  }
  if (!document.parse(platform::utf8ToGbk(platform::toBytes(platform::toText(answer.body))))) {
    return failed(request.dealText, step, Cause::Unreadable, "答复无法识别");
  }
  return std::nullopt;
}

Text stepWords(Step step) {
  switch (step) {
    case Step::None:
      return {};
    case Step::ItemLookup:
      return "淘口令查询请求失败";
    case Step::CouponLink:
      return "推广链接请求失败";
    case Step::TokenCreation:
      return "新淘口令生成失败";
    case Step::JdConverter:
      return "京粉转链请求失败";
    case Step::TaobaoApi:
      return "淘宝联盟转链失败";
    case Step::JdApi:
      return "京东联盟转链失败";
    case Step::PddApi:
      return "多多进宝转链失败";
  }
  return {};
}

}  // namespace

Text transferWords(net::TransferError error) {
  switch (error) {
    case net::TransferError::None:
      return {};
    case net::TransferError::BadAddress:
      return "服务地址无效";
    case net::TransferError::CannotConnect:
      return "无法连接服务器";
    case net::TransferError::TimedOut:
      return "服务器响应超时";
    case net::TransferError::Certificate:
      return "服务器证书不受信任";
    case net::TransferError::ConnectionLost:
      return "连接中断";
    case net::TransferError::TooLarge:
      return "答复过大";
    case net::TransferError::Abandoned:
      return "已取消";
    case net::TransferError::CaFile:
      return "CA证书文件无法读取，请检查设置里的CA证书";
    case net::TransferError::Redirects:
      return "服务器重定向次数过多，可能在循环跳转";
  }
  return {};
}

ConversionResult convertTaobaoToken(const ConversionRequest& request, const KeepGoing& keepGoing) {
  const Text& api = request.addresses.conversionApi;
  const TaobaoAccount& account = request.taobao;
  data::JsonDocument document;

  const Text itemUrl = serviceUrl(api, kItemIdTemplate,
                                  {{"#yw#", request.dealText}, {"#appkey#", account.appkey}, {"#sid#", account.sid}});
  if (auto failure = readAnswer(document, itemUrl, Step::ItemLookup, request, keepGoing)) return *failure;
  const Text itemId = document.getText("item_id");
  if (itemId.empty()) return outcomeOf(Outcome::NotSupported, request.dealText);

  const Text couponUrl =
      serviceUrl(api, kCouponTemplate,
                 {{"#url#", itemId}, {"#appkey#", account.appkey}, {"#sid#", account.sid}, {"#pid#", account.pid}});
  if (auto failure = readAnswer(document, couponUrl, Step::CouponLink, request, keepGoing)) return *failure;
  // Without a link the new token would lead nowhere.
  const Text couponLink = document.getText(kCouponPath);
  if (couponLink.empty()) return failed(request.dealText, Step::CouponLink, Cause::Unreadable, "答复中没有推广链接");

  const Text tokenUrl = serviceUrl(api, kTokenTemplate,
                                   {{"#url#", couponLink},
                                    {"#appkey#", account.appkey},
                                    {"#sid#", account.sid},
                                    {"#text#", request.tokenStyle.text},
                                    {"#logo#", request.tokenStyle.logo}});
  if (auto failure = readAnswer(document, tokenUrl, Step::TokenCreation, request, keepGoing)) return *failure;
  const Text newToken = document.getText("model");
  // Replacing by nothing would cut the sender's token out and leave no token.
  if (newToken.empty()) return failed(request.dealText, Step::TokenCreation, Cause::Unreadable, "答复中没有新淘口令");

  int replaced = 0;
  const Text text = substituteShareToken(request.dealText, newToken, &replaced);
  ConversionResult result =
      replaced > 0 ? outcomeOf(Outcome::Converted, text) : outcomeOf(Outcome::NothingReplaced, request.dealText);
  result.newShareToken = newToken;
  return result;
}

ConversionResult outcomeOf(Outcome outcome, const Text& text) {
  ConversionResult result;
  result.outcome = outcome;
  result.text = text;
  return result;
}

ConversionResult failed(const Text& dealText, Step step, Cause cause, Text detail, int httpStatus) {
  ConversionResult result = outcomeOf(Outcome::Failed, dealText);
  result.failure = {step, cause, httpStatus, std::move(detail)};
  return result;
}

namespace {

ConversionResult convertWithConnections(const ConversionRequest& request, const KeepGoing& keepGoing) {
  const std::vector<Material> materials = findMaterials(request.dealText);
  if (hasApiAccount(request.affiliate)) return convertMaterials(request, materials, keepGoing);
  // Without an account the older roads take the whole text, as they always
  // have, where their own settings are there.
  if (findText(request.dealText, "jd") != -1) {
    if (!request.jdCookie.empty() && !request.addresses.jdConverter.empty()) return convertJdLink(request, keepGoing);
  } else if (!request.taobao.appkey.empty() && !request.addresses.conversionApi.empty()) {
    return convertTaobaoToken(request, keepGoing);
  }
  return convertMaterials(request, materials, keepGoing);
}

}  // namespace

ConversionResult convertDeal(const ConversionRequest& request, const KeepGoing& keepGoing) {
  if (request.connections != nullptr) return convertWithConnections(request, keepGoing);
  // The calls of one conversion share one connection per host.
  const net::Connections connections;
  ConversionRequest shared = request;
  shared.connections = &connections;
  return convertWithConnections(shared, keepGoing);
}

Text substituteShareToken(const Text& text, const Text& newShareToken, int* count) {
  data::RegexMatcher matcher;
  matcher.search(kTokenPattern, text);
  if (count != nullptr) *count = matcher.matchCount();
  return matcher.replace(newShareToken);
}

Text statusText(const ConversionResult& result) {
  switch (result.outcome) {
    case Outcome::Converted:
      return kStatusDone;
    case Outcome::NotSupported:
      if (result.failure.detail.empty()) return kStatusNotSupported;
      return Text(result.taobaoLeftOver ? kStatusNotSupported : kStatusNotSupportedHead) + "\r\n未转换：" +
             result.failure.detail;
    case Outcome::NothingToConvert:
      return kStatusNothingToConvert;
    case Outcome::NothingReplaced:
      return kStatusNothingReplaced;
    case Outcome::PartlyConverted:
      return "未全部转换，输出的是原文，请勿当作已转换发送。未转换的有：" + result.failure.detail;
    case Outcome::Failed:
      break;
  }
  return "转换失败：" + stepWords(result.failure.step) + "（" + result.failure.detail + "）";
}

}  // namespace quellbo::convert
