#include "convert/open_api_roads.h"

#include <nlohmann/json.hpp>

#include "convert/jd_road.h"
#include "convert/request_signing.h"
#include "convert/road_common.h"
#include "net/http_read.h"
#include "platform/clock.h"
#include "platform/encodings.h"

namespace quellbo::convert {

namespace {

using nlohmann::json;
using platform::fromUtf8;
using platform::toUtf8;

// A member as text whatever its JSON type; "" when missing or null.
std::string textOf(const json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// A member of an object; null when missing or when object is none.
const json& member(const json& object, const char* name) {
  static const json none;
  if (!object.is_object()) return none;
  const auto it = object.find(name);
  return it == object.end() ? none : *it;
}

// The first non-empty member among names.
std::string firstOf(const json& object, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string value = textOf(object, name);
    if (!value.empty()) return value;
  }
  return {};
}

struct Call {
  Step step;
  const char* method;
};

// A failure names the method and says why.
MaterialResult failedMaterial(Call call, Cause cause, const Text& why, int httpStatus = 0) {
  MaterialResult result;
  result.outcome = MaterialOutcome::Failed;
  result.failure = {call.step, cause, httpStatus, Text(call.method) + "：" + why};
  return result;
}

MaterialResult leftOver(Text note) {
  MaterialResult result;
  result.outcome = MaterialOutcome::NotPromoted;
  result.note = std::move(note);
  return result;
}

// The platform's API answered that it does not promote the material.
MaterialResult notPromoted(Platform platform, const Text& words) {
  return leftOver(platformName(platform) + "不推广：" + words);
}

MaterialResult converted(Text replacement) {
  MaterialResult result;
  result.outcome = MaterialOutcome::Converted;
  result.replacement = std::move(replacement);
  return result;
}

// The platform's own words for its error answer: TOP sub_msg/msg, JD
// zh_desc/en_desc, PDD sub_msg/error_msg, with the code.
Text platformError(const json& error) {
  const std::string words = firstOf(error, {"sub_msg", "zh_desc", "msg", "error_msg", "en_desc"});
  const std::string code = firstOf(error, {"sub_code", "code", "error_code"});
  Text detail = fromUtf8(words.empty() ? "未说明原因" : words);
  if (!code.empty()) detail += "（" + fromUtf8(code) + "）";
  return detail;
}

// Signs parameters with secret, posts them to the gateway and reads the JSON
// answer. The answer, or the failure of the call in failure.
json callGateway(const Text& gateway, ApiParameters parameters, const std::string& secret, Call call,
                 const ConversionRequest& request, const KeepGoing& keepGoing, MaterialResult& failure) {
  const std::string signature = signParameters(parameters, secret);
  if (signature.empty()) {
    failure = failedMaterial(call, Cause::Unreachable, "无法签名：" + fromUtf8(digestError()));
    return {};
  }
  parameters["sign"] = signature;
  const std::string body = formBody(parameters);
  const net::HttpAnswer answer =
      net::httpPost(gateway, {Bytes(body.begin(), body.end())}, keepGoing, request.connections);
  if (answer.error == net::TransferError::Abandoned) {
    failure = failedMaterial(call, Cause::Abandoned, transferWords(answer.error));
    return {};
  }
  if (answer.error != net::TransferError::None) {
    failure = failedMaterial(call, Cause::Unreachable, transferWords(answer.error));
    return {};
  }
  if (answer.status >= 400) {
    failure = failedMaterial(call, Cause::HttpStatus,
                             "服务器返回HTTP " + platform::toText(static_cast<long long>(answer.status)),
                             static_cast<int>(answer.status));
    return {};
  }
  json document = json::parse(answer.body.begin(), answer.body.end(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    failure = failedMaterial(call, Cause::Unreadable, "答复无法识别");
    return {};
  }
  if (const auto error = document.find("error_response"); error != document.end()) {
    failure = failedMaterial(call, Cause::Refused, platformError(*error));
    return {};
  }
  return document;
}

std::string timestampNow() { return beijingTimestamp(platform::systemWallClockMs()); }

// The answer's entry for a material: by its input_material_url, else by
// place when the list holds one entry per material.
const json* taobaoEntry(const json& list, const std::string& material, std::size_t index, std::size_t count) {
  for (const json& entry : list) {
    if (textOf(entry, "input_material_url") == material) return &entry;
  }
  if (list.size() == count && index < list.size()) return &list[index];
  return nullptr;
}

MaterialResult taobaoResult(const json* entry, TaobaoOutput output) {
  if (entry == nullptr) return notPromoted(Platform::Taobao, "答复中没有此物料");
  const std::string code = textOf(*entry, "code");
  if (!code.empty() && code != "0") {
    return notPromoted(Platform::Taobao, fromUtf8(firstOf(*entry, {"msg"})) + "（" + fromUtf8(code) + "）");
  }
  const json& info = member(*entry, "link_info_dto");
  const json& link = info.is_object() ? info : *entry;
  const std::string value =
      output == TaobaoOutput::Token
          ? firstOf(link, {"coupon_short_tpwd", "coupon_full_tpwd", "cps_short_tpwd", "cps_full_tpwd"})
          : firstOf(link, {"coupon_short_url", "cps_short_url"});
  if (value.empty()) return notPromoted(Platform::Taobao, "答复中没有推广口令或链接");
  return converted(fromUtf8(value));
}

Text listOfLeftovers(const std::vector<Material>& materials, const std::vector<MaterialResult>& results) {
  Text detail;
  int number = 0;
  for (std::size_t i = 0; i < materials.size(); ++i) {
    const MaterialResult& r = results[i];
    if (r.outcome == MaterialOutcome::Converted) continue;
    const Text why = r.outcome == MaterialOutcome::NoAccount
                         ? "未设置" + platformName(materials[i].platform) + "账号，原样保留"
                         : r.note;
    if (!detail.empty()) detail += "；";
    detail += platform::toText(++number) + "." + materials[i].text + "（" + why + "）";
  }
  return detail;
}

// A material through the service road or the 京粉 road, on its own.
MaterialResult throughOlderRoad(const Material& material, const ConversionRequest& request,
                                const KeepGoing& keepGoing) {
  ConversionRequest single = request;
  single.dealText = material.text;
  const ConversionResult r =
      material.platform == Platform::Jd ? convertJdLink(single, keepGoing) : convertTaobaoToken(single, keepGoing);
  switch (r.outcome) {
    case Outcome::Converted:
      return converted(r.text);
    case Outcome::NothingReplaced:
      // A link has no token shape for the service road to replace; the new
      // token takes its place.
      if (!r.newShareToken.empty()) return converted(r.newShareToken);
      return leftOver("京粉转链后没有变化");
    case Outcome::NotSupported:
      return leftOver("转链服务未找到商品");
    case Outcome::PartlyConverted:
    case Outcome::Failed:
      break;
  }
  MaterialResult failure;
  failure.outcome = MaterialOutcome::Failed;
  failure.failure = r.failure;
  return failure;
}

}  // namespace

bool hasApiAccount(const AffiliateAccounts& accounts) {
  return !accounts.taobao.appKey.empty() || !accounts.jd.appKey.empty() || !accounts.pdd.clientId.empty();
}

std::vector<MaterialResult> convertTaobaoMaterials(const std::vector<Material>& materials,
                                                   const ConversionRequest& request, const KeepGoing& keepGoing) {
  const Call call{Step::TaobaoApi, kTaobaoConvertMethod};
  const TaobaoApiAccount& account = request.affiliate.taobao;
  const TextList pid = platform::splitText(account.pid, "_");
  if (pid.size() != 4 || pid[0] != "mm" || pid[3].empty()) {
    return {failedMaterial(call, Cause::BadSettings, "推广位应是mm_数字_数字_数字的完整PID")};
  }
  std::string list;
  std::vector<std::string> forms;
  for (const Material& m : materials) {
    forms.push_back(toUtf8(m.apiForm()));
    if (!list.empty()) list += ',';
    list += forms.back();
  }
  MaterialResult failure;
  const json answer = callGateway(request.affiliate.gateways.taobao,
                                  {{"method", kTaobaoConvertMethod},
                                   {"app_key", toUtf8(account.appKey)},
                                   {"timestamp", timestampNow()},
                                   {"format", "json"},
                                   {"v", "2.0"},
                                   {"sign_method", "md5"},
                                   {"adzone_id", toUtf8(pid[3])},
                                   {"biz_scene_id", "1"},
                                   {"material_list", list}},
                                  toUtf8(account.appSecret), call, request, keepGoing, failure);
  if (failure.outcome == MaterialOutcome::Failed) return {failure};
  json urls = member(member(member(answer, "tbk_dg_general_link_convert_response"), "data"), "material_url_list");
  // TOP may wrap a list in an object named after its element.
  if (urls.is_object() && !urls.empty() && urls.begin()->is_array()) urls = *urls.begin();
  if (!urls.is_array()) return {failedMaterial(call, Cause::Unreadable, "答复中没有material_url_list")};
  std::vector<MaterialResult> results;
  for (std::size_t i = 0; i < materials.size(); ++i) {
    results.push_back(taobaoResult(taobaoEntry(urls, forms[i], i, materials.size()), account.output));
  }
  return results;
}

MaterialResult convertJdMaterial(const Material& material, const ConversionRequest& request,
                                 const KeepGoing& keepGoing) {
  const Call call{Step::JdApi, kJdConvertMethod};
  const JdApiAccount& account = request.affiliate.jd;
  json promotion = {{"materialId", toUtf8(material.apiForm())}, {"siteId", toUtf8(account.siteId)}};
  // positionId is a number in the method's documentation.
  const std::string position = toUtf8(account.positionId);
  if (!position.empty() && position.find_first_not_of("0123456789") == std::string::npos && position.size() < 19) {
    promotion["positionId"] = std::stoll(position);
  } else if (!position.empty()) {
    promotion["positionId"] = position;
  }
  // The same string is signed and sent.
  const std::string parameterJson = json{{"promotionCodeReq", promotion}}.dump();
  MaterialResult failure;
  const json answer = callGateway(request.affiliate.gateways.jd,
                                  {{"method", kJdConvertMethod},
                                   {"app_key", toUtf8(account.appKey)},
                                   {"timestamp", timestampNow()},
                                   {"format", "json"},
                                   {"v", "1.0"},
                                   {"sign_method", "md5"},
                                   {"360buy_param_json", parameterJson}},
                                  toUtf8(account.appSecret), call, request, keepGoing, failure);
  if (failure.outcome == MaterialOutcome::Failed) return failure;
  const std::string resultText = textOf(member(answer, "jd_union_open_promotion_common_get_responce"), "getResult");
  const json result = json::parse(resultText, nullptr, false);
  if (result.is_discarded() || !result.is_object()) {
    return failedMaterial(call, Cause::Unreadable, "答复中没有getResult");
  }
  const std::string code = textOf(result, "code");
  if (code != "200")
    return notPromoted(Platform::Jd, fromUtf8(textOf(result, "message")) + "（" + fromUtf8(code) + "）");
  const std::string link = textOf(member(result, "data"), "clickURL");
  if (link.empty()) return notPromoted(Platform::Jd, "答复中没有clickURL");
  return converted(fromUtf8(link));
}

MaterialResult convertPddMaterial(const Material& material, const ConversionRequest& request,
                                  const KeepGoing& keepGoing) {
  const Call call{Step::PddApi, kPddConvertMethod};
  const PddApiAccount& account = request.affiliate.pdd;
  MaterialResult failure;
  const json answer = callGateway(request.affiliate.gateways.pdd,
                                  {{"type", kPddConvertMethod},
                                   {"client_id", toUtf8(account.clientId)},
                                   {"timestamp", std::to_string(platform::systemWallClockMs() / 1000)},
                                   {"data_type", "JSON"},
                                   {"source_url", toUtf8(material.apiForm())},
                                   {"pid", toUtf8(account.pid)}},
                                  toUtf8(account.clientSecret), call, request, keepGoing, failure);
  if (failure.outcome == MaterialOutcome::Failed) return failure;
  const json& response = member(answer, "goods_zs_unit_generate_response");
  if (!response.is_object()) return failedMaterial(call, Cause::Unreadable, "答复无法识别");
  const std::string link = firstOf(response, {"short_url", "mobile_short_url"});
  if (link.empty()) return notPromoted(Platform::Pdd, "答复中没有推广链接");
  return converted(fromUtf8(link));
}

ConversionResult convertMaterials(const ConversionRequest& request, const std::vector<Material>& materials,
                                  const KeepGoing& keepGoing) {
  const AffiliateAccounts& accounts = request.affiliate;
  const bool taobaoService = !request.addresses.conversionApi.empty() && !request.taobao.appkey.empty();
  std::vector<MaterialResult> results(materials.size());
  auto firstFailure = [&]() -> const MaterialResult* {
    for (const MaterialResult& r : results) {
      if (r.outcome == MaterialOutcome::Failed) return &r;
    }
    return nullptr;
  };

  // Taobao's method takes every material in one call.
  if (!accounts.taobao.appKey.empty()) {
    std::vector<Material> taobao;
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < materials.size(); ++i) {
      if (materials[i].platform != Platform::Taobao) continue;
      taobao.push_back(materials[i]);
      places.push_back(i);
    }
    if (!taobao.empty()) {
      const std::vector<MaterialResult> answers = convertTaobaoMaterials(taobao, request, keepGoing);
      if (answers.size() != taobao.size()) {
        return failed(request.dealText, answers.front().failure.step, answers.front().failure.cause,
                      answers.front().failure.detail, answers.front().failure.httpStatus);
      }
      for (std::size_t k = 0; k < places.size(); ++k) results[places[k]] = answers[k];
    }
  }
  for (std::size_t i = 0; i < materials.size() && firstFailure() == nullptr; ++i) {
    const Material& m = materials[i];
    switch (m.platform) {
      case Platform::Taobao:
        if (accounts.taobao.appKey.empty() && taobaoService) results[i] = throughOlderRoad(m, request, keepGoing);
        break;
      case Platform::Jd:
        if (!accounts.jd.appKey.empty()) {
          results[i] = convertJdMaterial(m, request, keepGoing);
        } else if (!request.jdCookie.empty()) {
          results[i] = throughOlderRoad(m, request, keepGoing);
        }
        break;
      case Platform::Pdd:
        if (!accounts.pdd.clientId.empty()) results[i] = convertPddMaterial(m, request, keepGoing);
        break;
    }
  }

  if (const MaterialResult* failure = firstFailure()) {
    return failed(request.dealText, failure->failure.step, failure->failure.cause, failure->failure.detail,
                  failure->failure.httpStatus);
  }
  std::vector<Text> replacements;
  std::size_t convertedCount = 0;
  for (const MaterialResult& r : results) {
    replacements.push_back(r.replacement);
    if (r.outcome == MaterialOutcome::Converted) ++convertedCount;
  }
  if (convertedCount == materials.size()) {
    return outcomeOf(Outcome::Converted, replaceMaterials(request.dealText, materials, replacements));
  }
  ConversionResult result =
      outcomeOf(convertedCount == 0 ? Outcome::NotSupported : Outcome::PartlyConverted, request.dealText);
  result.failure.detail = listOfLeftovers(materials, results);
  return result;
}

}  // namespace quellbo::convert
