#include "convert/open_api_roads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "convert/jd_road.h"
#include "convert/promotion_ids.h"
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
  return it->dump(-1, ' ', false, json::error_handler_t::replace);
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

constexpr Call kTaobaoCall{Step::TaobaoApi, kTaobaoConvertMethod};
constexpr Call kJdCall{Step::JdApi, kJdConvertMethod};
constexpr Call kPddCall{Step::PddApi, kPddConvertMethod};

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

// "words（code）" in the status box's encoding.
Text wordsWithCode(const std::string& words, const std::string& code) {
  Text detail = fromUtf8(words.empty() ? "未说明原因" : words);
  if (!code.empty()) detail += "（" + fromUtf8(code) + "）";
  return detail;
}

// The platform's own words for its error answer: TOP sub_msg/msg, JD
// zh_desc/en_desc, PDD sub_msg/error_msg, with the code.
Text platformError(const json& error) {
  return wordsWithCode(firstOf(error, {"sub_msg", "zh_desc", "msg", "error_msg", "en_desc"}),
                       firstOf(error, {"sub_code", "code", "error_code"}));
}

// Whether the platform's words (UTF-8) hold one of the pieces, ASCII letters
// in any case.
bool holdsAny(const std::string& utf8Words, std::initializer_list<const char*> pieces) {
  Text words = fromUtf8(utf8Words);
  std::transform(words.begin(), words.end(), words.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return std::any_of(pieces.begin(), pieces.end(), [&](const char* piece) { return words.find(piece) != Text::npos; });
}

// A refusal about the user's promotion position, site or account rather
// than the item: every other material would be refused alike, so it fails
// the conversion instead of passing for "not supported".
bool namesTheAccount(const std::string& words) {
  return holdsAny(words, {"推广位", "网站", "站点", "siteid", "site_id", "positionid", "position_id", "pid", "adzone",
                          "unionid", "联盟id", "权限", "授权", "备案", "账号", "账户", "appkey", "app_key"});
}

// A refusal about the item itself.
bool namesTheItem(const std::string& words) {
  return holdsAny(words, {"商品", "物料", "goods", "链接", "不支持", "推广中", "佣金", "下架"});
}

// The answer as JSON: UTF-8 as the platforms send it, or GBK from a gateway
// that answers in the national code page; discarded when it is no JSON.
json parseAnswer(std::string_view body) {
  if (platform::recode(body, "UTF-8", "UTF-8") == body) return json::parse(body, nullptr, false);
  return json::parse(platform::recode(body, "GB18030", "UTF-8"), nullptr, false);
}

// The answer's object, or why there is none (an error_response, no JSON).
const json* answerObject(const json& document, Call call, MaterialResult& failure) {
  if (document.is_discarded() || !document.is_object()) {
    failure = failedMaterial(call, Cause::Unreadable, "答复无法识别");
    return nullptr;
  }
  if (const auto error = document.find("error_response"); error != document.end()) {
    failure = failedMaterial(call, Cause::Refused, platformError(*error));
    return nullptr;
  }
  return &document;
}

// Signs parameters with secret, posts them to the gateway and hands back
// the answer's body, or the failure of the call in failure.
std::string callGateway(const Text& gateway, ApiParameters parameters, const std::string& secret, Call call,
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
  return std::string(answer.body.begin(), answer.body.end());
}

std::string timestampNow() { return beijingTimestamp(platform::systemWallClockMs()); }

MaterialResult taobaoResult(const json& entry, TaobaoOutput output) {
  const std::string code = textOf(entry, "code");
  const std::string words = firstOf(entry, {"msg", "sub_msg"});
  if (!code.empty() && code != "0") {
    if (namesTheAccount(words)) return failedMaterial(kTaobaoCall, Cause::Refused, wordsWithCode(words, code));
    return notPromoted(Platform::Taobao, wordsWithCode(words, code));
  }
  const json& info = member(entry, "link_info_dto");
  const json& link = info.is_object() ? info : entry;
  const std::string value =
      output == TaobaoOutput::Token
          ? firstOf(link, {"coupon_short_tpwd", "coupon_full_tpwd", "cps_short_tpwd", "cps_full_tpwd"})
          : firstOf(link, {"coupon_short_url", "cps_short_url"});
  if (value.empty()) {
    return failedMaterial(kTaobaoCall, Cause::Unreadable,
                          "答复中" + fromUtf8(textOf(entry, "input_material_url")) + "的推广口令或链接为空" +
                              (words.empty() ? Text() : "（" + fromUtf8(words) + "）"));
  }
  return converted(fromUtf8(value));
}

// Distinct keys of the materials, in order, and which key each material has.
struct KeyedForms {
  std::vector<Text> forms;         // one per key, the first material's
  std::vector<std::size_t> keyOf;  // per material
};

KeyedForms keyedForms(const std::vector<Material>& materials) {
  KeyedForms keyed;
  std::map<std::string, std::size_t> seen;
  for (const Material& m : materials) {
    const Text form = m.apiForm();
    const auto [it, added] = seen.emplace(materialKey(toUtf8(form)), keyed.forms.size());
    if (added) keyed.forms.push_back(form);
    keyed.keyOf.push_back(it->second);
  }
  return keyed;
}

Text listOfLeftovers(const std::vector<Material>& materials, const std::vector<MaterialResult>& results,
                     const std::vector<bool>& text) {
  Text detail;
  int number = 0;
  for (std::size_t i = 0; i < materials.size(); ++i) {
    const MaterialResult& r = results[i];
    if (r.outcome == MaterialOutcome::Converted || text[i]) continue;
    Text why = r.note;
    if (r.outcome == MaterialOutcome::NoAccount) {
      switch (materials[i].platform) {
        case Platform::Taobao:
          why = "未设置淘宝联盟账号或转链接口，原样保留";
          break;
        case Platform::Jd:
          why = "未设置京东联盟账号或京粉cookie，原样保留";
          break;
        case Platform::Pdd:
          why = "未设置多多进宝账号，原样保留";
          break;
      }
    }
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
    case Outcome::NothingToConvert:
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

// The calls of one deal, each on a thread of its own, at most
// kCallsPerGateway at once per gateway. The caller's keepGoing runs on the
// caller's thread only (it may run a window's events); the calls see whether
// to go on through a flag.
class CallBoard {
 public:
  // Runs one call; true when it failed so that the others are pointless.
  using Job = std::function<bool(const KeepGoing&)>;

  void add(const Text& gateway, Job job) { m_lanes[gateway].jobs.push_back(std::move(job)); }

  // Runs every call and waits for them; false when keepGoing stopped them.
  bool run(const KeepGoing& keepGoing) {
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<bool> stop = false;
    int running = 0;
    const KeepGoing goOn = [&stop] { return !stop.load(); };
    // A thread takes the lane's next job until there is none, or until the
    // calls are stopped.
    const auto work = [&](Lane& lane) {
      for (;;) {
        Job* job = nullptr;
        {
          const std::lock_guard<std::mutex> guard(mutex);
          if (!stop && lane.next < lane.jobs.size()) job = &lane.jobs[lane.next++];
        }
        if (job == nullptr) break;
        if ((*job)(goOn)) stop = true;
      }
      const std::lock_guard<std::mutex> guard(mutex);
      --running;
      finished.notify_all();
    };
    std::vector<std::thread> threads;
    std::vector<Lane*> unstarted;
    for (auto& [gateway, lane] : m_lanes) {
      const std::size_t count = std::min<std::size_t>(kCallsPerGateway, lane.jobs.size());
      for (std::size_t k = 0; k < count; ++k) {
        running += 1;
        try {
          threads.emplace_back(work, std::ref(lane));
        } catch (const std::system_error&) {
          // No thread to be had: the lane's calls run here, one by one.
          unstarted.push_back(&lane);
        }
      }
    }
    for (Lane* lane : unstarted) work(*lane);
    bool abandoned = false;
    {
      std::unique_lock<std::mutex> lock(mutex);
      while (running > 0) {
        finished.wait_for(lock, std::chrono::milliseconds(net::kKeepGoingIntervalMs));
        if (running == 0 || !keepGoing || abandoned) continue;
        lock.unlock();
        const bool go = keepGoing();
        lock.lock();
        if (!go) {
          abandoned = true;
          stop = true;
        }
      }
    }
    for (std::thread& thread : threads) thread.join();
    return !abandoned;
  }

 private:
  struct Lane {
    std::vector<Job> jobs;
    std::size_t next = 0;
  };
  std::map<Text, Lane> m_lanes;
};

bool isFailed(const MaterialResult& result) { return result.outcome == MaterialOutcome::Failed; }

// A tentative material the platform answered about without converting it:
// refused, not promoted, or named nowhere in its answer. A call that did not
// get through is no answer about it.
bool unknownToThePlatform(const MaterialResult& result) {
  switch (result.outcome) {
    case MaterialOutcome::Converted:
      return false;
    case MaterialOutcome::NotPromoted:
    case MaterialOutcome::NoAccount:
      return true;
    case MaterialOutcome::Failed:
      break;
  }
  return result.failure.cause == Cause::Refused || result.failure.cause == Cause::Unreadable;
}

}  // namespace

std::string materialKey(std::string_view utf8) {
  // UTF-8 bytes, whatever the literals' own charset: ￥ ¥ € ₳ （ ） and the
  // ideographic space.
  static constexpr std::string_view kDropped[] = {"\xEF\xBF\xA5",
                                                  "\xC2\xA5",
                                                  "\xE2\x82\xAC",
                                                  "\xE2\x82\xB3",
                                                  "\xEF\xBC\x88",
                                                  "\xEF\xBC\x89",
                                                  "\xE3\x80\x80",
                                                  "$",
                                                  "(",
                                                  ")",
                                                  " ",
                                                  "\t",
                                                  "\r",
                                                  "\n"};
  std::string key;
  for (std::size_t i = 0; i < utf8.size();) {
    bool dropped = false;
    for (const std::string_view piece : kDropped) {
      if (utf8.substr(i, piece.size()) != piece) continue;
      i += piece.size();
      dropped = true;
      break;
    }
    if (!dropped) key += utf8[i++];
  }
  return key;
}

std::vector<MaterialResult> readTaobaoAnswer(std::string_view body, const std::vector<Text>& forms,
                                             TaobaoOutput output) {
  const auto whole = [&](const MaterialResult& failure) { return std::vector<MaterialResult>(forms.size(), failure); };
  MaterialResult failure;
  const json document = parseAnswer(body);
  const json* answer = answerObject(document, kTaobaoCall, failure);
  if (answer == nullptr) return whole(failure);
  const json* urls =
      &member(member(member(*answer, "tbk_dg_general_link_convert_response"), "data"), "material_url_list");
  // TOP wraps a list once more in an object named after it.
  if (urls->is_object() && urls->size() == 1 && urls->begin()->is_array()) urls = &*urls->begin();
  static const json kNoEntries = json::array();
  if (urls->is_object() && urls->empty()) urls = &kNoEntries;
  if (!urls->is_array()) return whole(failedMaterial(kTaobaoCall, Cause::Unreadable, "答复中没有material_url_list"));

  std::vector<std::string> keys;
  for (const Text& form : forms) keys.push_back(materialKey(toUtf8(form)));
  std::vector<const json*> entries(forms.size(), nullptr);
  for (const json& entry : *urls) {
    const std::string named = textOf(entry, "input_material_url");
    const std::string key = materialKey(named);
    const auto count = std::count(keys.begin(), keys.end(), key);
    if (count != 1) {
      return whole(failedMaterial(
          kTaobaoCall, Cause::Unreadable,
          (count == 0 ? "答复中的物料与所问的对不上：" : "答复中的物料对上了不止一个：") + fromUtf8(named)));
    }
    const auto place = static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
    if (entries[place] != nullptr) {
      return whole(failedMaterial(kTaobaoCall, Cause::Unreadable, "答复中同一物料出现两次：" + fromUtf8(named)));
    }
    entries[place] = &entry;
  }
  std::vector<MaterialResult> results;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    if (entries[i] == nullptr) {
      return whole(failedMaterial(kTaobaoCall, Cause::Unreadable, "答复中没有" + forms[i]));
    }
    results.push_back(taobaoResult(*entries[i], output));
  }
  return results;
}

MaterialResult readJdAnswer(std::string_view body) {
  MaterialResult failure;
  const json document = parseAnswer(body);
  const json* answer = answerObject(document, kJdCall, failure);
  if (answer == nullptr) return failure;
  const std::string resultText = textOf(member(*answer, "jd_union_open_promotion_common_get_responce"), "getResult");
  const json result = parseAnswer(resultText);
  if (result.is_discarded() || !result.is_object()) {
    return failedMaterial(kJdCall, Cause::Unreadable, "答复中没有getResult");
  }
  const std::string code = textOf(result, "code");
  const std::string message = textOf(result, "message");
  if (code != "200") {
    if (namesTheAccount(message)) return failedMaterial(kJdCall, Cause::Refused, wordsWithCode(message, code));
    return notPromoted(Platform::Jd, wordsWithCode(message, code));
  }
  const std::string link = textOf(member(result, "data"), "clickURL");
  if (link.empty()) {
    return failedMaterial(kJdCall, Cause::Unreadable,
                          "答复中的推广链接clickURL为空（" + wordsWithCode(message, code) + "）");
  }
  return converted(fromUtf8(link));
}

MaterialResult readPddAnswer(std::string_view body) {
  const json document = parseAnswer(body);
  if (document.is_object()) {
    // An error about the goods, not the account, is the item's refusal.
    const json& error = member(document, "error_response");
    const std::string words = firstOf(error, {"sub_msg", "error_msg"});
    if (error.is_object() && !namesTheAccount(words) && namesTheItem(words)) {
      return notPromoted(Platform::Pdd, platformError(error));
    }
  }
  MaterialResult failure;
  const json* answer = answerObject(document, kPddCall, failure);
  if (answer == nullptr) return failure;
  const json& response = member(*answer, "goods_zs_unit_generate_response");
  if (!response.is_object()) return failedMaterial(kPddCall, Cause::Unreadable, "答复无法识别");
  const std::string link = firstOf(response, {"short_url", "mobile_short_url"});
  if (link.empty()) return failedMaterial(kPddCall, Cause::Unreadable, "答复中的推广链接short_url为空");
  return converted(fromUtf8(link));
}

bool hasApiAccount(const AffiliateAccounts& accounts) {
  return !accounts.taobao.appKey.empty() || !accounts.jd.appKey.empty() || !accounts.pdd.clientId.empty();
}

std::vector<MaterialResult> convertTaobaoMaterials(const std::vector<Material>& materials,
                                                   const ConversionRequest& request, const KeepGoing& keepGoing) {
  const auto whole = [&](const MaterialResult& failure) {
    return std::vector<MaterialResult>(materials.size(), failure);
  };
  const TaobaoApiAccount& account = request.affiliate.taobao;
  const std::optional<Text> adzone = taobaoAdzoneId(account.pid);
  if (!adzone) return whole(failedMaterial(kTaobaoCall, Cause::BadSettings, Text("推广位应是") + kTaobaoPidShape));
  const KeyedForms keyed = keyedForms(materials);
  std::string list;
  for (const Text& form : keyed.forms) {
    if (!list.empty()) list += ',';
    list += toUtf8(form);
  }
  MaterialResult failure;
  const std::string body = callGateway(request.affiliate.gateways.taobao,
                                       {{"method", kTaobaoConvertMethod},
                                        {"app_key", toUtf8(account.appKey)},
                                        {"timestamp", timestampNow()},
                                        {"format", "json"},
                                        {"v", "2.0"},
                                        {"sign_method", "md5"},
                                        {"adzone_id", toUtf8(*adzone)},
                                        {"biz_scene_id", "1"},
                                        {"material_list", list}},
                                       toUtf8(account.appSecret), kTaobaoCall, request, keepGoing, failure);
  if (isFailed(failure)) return whole(failure);
  const std::vector<MaterialResult> answers = readTaobaoAnswer(body, keyed.forms, account.output);
  std::vector<MaterialResult> results;
  for (const std::size_t key : keyed.keyOf) results.push_back(answers[key]);
  return results;
}

MaterialResult convertJdMaterial(const Material& material, const ConversionRequest& request,
                                 const KeepGoing& keepGoing) {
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
  const std::string body = callGateway(request.affiliate.gateways.jd,
                                       {{"method", kJdConvertMethod},
                                        {"app_key", toUtf8(account.appKey)},
                                        {"timestamp", timestampNow()},
                                        {"format", "json"},
                                        {"v", "1.0"},
                                        {"sign_method", "md5"},
                                        {"360buy_param_json", parameterJson}},
                                       toUtf8(account.appSecret), kJdCall, request, keepGoing, failure);
  if (isFailed(failure)) return failure;
  return readJdAnswer(body);
}

MaterialResult convertPddMaterial(const Material& material, const ConversionRequest& request,
                                  const KeepGoing& keepGoing) {
  const PddApiAccount& account = request.affiliate.pdd;
  MaterialResult failure;
  const std::string body = callGateway(request.affiliate.gateways.pdd,
                                       {{"type", kPddConvertMethod},
                                        {"client_id", toUtf8(account.clientId)},
                                        {"timestamp", std::to_string(platform::systemWallClockMs() / 1000)},
                                        {"data_type", "JSON"},
                                        {"source_url", toUtf8(material.apiForm())},
                                        {"pid", toUtf8(account.pid)}},
                                       toUtf8(account.clientSecret), kPddCall, request, keepGoing, failure);
  if (isFailed(failure)) return failure;
  return readPddAnswer(body);
}

ConversionResult convertMaterials(const ConversionRequest& request, const std::vector<Material>& materials,
                                  const KeepGoing& keepGoing) {
  if (materials.empty()) return outcomeOf(Outcome::NothingToConvert, request.dealText);
  const AffiliateAccounts& accounts = request.affiliate;
  const bool taobaoService = !request.addresses.conversionApi.empty() && !request.taobao.appkey.empty();
  const bool jdConverter = !request.addresses.jdConverter.empty() && !request.jdCookie.empty();
  std::vector<MaterialResult> results(materials.size());
  CallBoard board;
  // A tentative material's failure is only one if the call did not get through.
  const auto fails = [&](std::size_t i) {
    return isFailed(results[i]) && !(materials[i].tentative && unknownToThePlatform(results[i]));
  };
  // One call for one material into its result.
  const auto single = [&](const Text& gateway, std::size_t i,
                          MaterialResult (*convert)(const Material&, const ConversionRequest&, const KeepGoing&)) {
    board.add(gateway, [&, i, convert](const KeepGoing& goOn) {
      results[i] = convert(materials[i], request, goOn);
      return fails(i);
    });
  };
  // Taobao's method takes the sure materials in one call; each tentative one
  // goes alone, as a gateway may refuse a whole call for one bad material.
  std::vector<std::size_t> sureTaobao;
  for (std::size_t i = 0; i < materials.size(); ++i) {
    const Material& m = materials[i];
    switch (m.platform) {
      case Platform::Taobao:
        if (!accounts.taobao.appKey.empty()) {
          if (m.tentative) {
            board.add(accounts.gateways.taobao, [&, i](const KeepGoing& goOn) {
              results[i] = convertTaobaoMaterials({materials[i]}, request, goOn).front();
              return fails(i);
            });
          } else {
            sureTaobao.push_back(i);
          }
        } else if (taobaoService) {
          single(request.addresses.conversionApi, i, throughOlderRoad);
        }
        break;
      case Platform::Jd:
        if (!accounts.jd.appKey.empty()) {
          single(accounts.gateways.jd, i, convertJdMaterial);
        } else if (jdConverter) {
          single(request.addresses.jdConverter, i, throughOlderRoad);
        }
        break;
      case Platform::Pdd:
        if (!accounts.pdd.clientId.empty()) single(accounts.gateways.pdd, i, convertPddMaterial);
        break;
    }
  }
  if (!sureTaobao.empty()) {
    board.add(accounts.gateways.taobao, [&](const KeepGoing& goOn) {
      std::vector<Material> taobao;
      for (const std::size_t i : sureTaobao) taobao.push_back(materials[i]);
      const std::vector<MaterialResult> answers = convertTaobaoMaterials(taobao, request, goOn);
      bool failing = false;
      for (std::size_t k = 0; k < sureTaobao.size(); ++k) {
        results[sureTaobao[k]] = answers[k];
        failing = failing || fails(sureTaobao[k]);
      }
      return failing;
    });
  }
  const bool finished = board.run(keepGoing);

  // The first failure in the order of the deal; calls ended because another
  // failed come after the one that ended them.
  const MaterialResult* failure = nullptr;
  for (std::size_t i = 0; i < materials.size(); ++i) {
    if (!fails(i)) continue;
    const bool stopped = results[i].failure.cause == Cause::Abandoned;
    if (failure == nullptr || (failure->failure.cause == Cause::Abandoned && !stopped)) failure = &results[i];
  }
  if (!finished) {
    const Step step = failure != nullptr ? failure->failure.step : Step::None;
    return failed(request.dealText, step, Cause::Abandoned, transferWords(net::TransferError::Abandoned));
  }
  if (failure != nullptr) {
    return failed(request.dealText, failure->failure.step, failure->failure.cause, failure->failure.detail,
                  failure->failure.httpStatus);
  }
  std::vector<bool> text(materials.size(), false);
  std::vector<Text> replacements;
  std::size_t convertedCount = 0;
  std::size_t counted = 0;
  bool taobaoLeftOver = false;
  for (std::size_t i = 0; i < materials.size(); ++i) {
    const MaterialResult& r = results[i];
    text[i] = materials[i].tentative && unknownToThePlatform(r);
    replacements.push_back(r.outcome == MaterialOutcome::Converted ? r.replacement : materials[i].text);
    if (text[i]) continue;
    ++counted;
    if (r.outcome == MaterialOutcome::Converted) {
      ++convertedCount;
    } else if (materials[i].platform == Platform::Taobao) {
      taobaoLeftOver = true;
    }
  }
  if (counted == 0) return outcomeOf(Outcome::NothingToConvert, request.dealText);
  if (convertedCount == counted) {
    return outcomeOf(Outcome::Converted, replaceMaterials(request.dealText, materials, replacements));
  }
  ConversionResult result =
      outcomeOf(convertedCount == 0 ? Outcome::NotSupported : Outcome::PartlyConverted, request.dealText);
  result.failure.detail = listOfLeftovers(materials, results, text);
  result.taobaoLeftOver = taobaoLeftOver;
  return result;
}

}  // namespace quellbo::convert
