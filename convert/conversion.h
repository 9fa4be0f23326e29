#pragma once

#include <vector>

#include "net/connections.h"
#include "net/keep_going.h"
#include "platform/text.h"

namespace quellbo::convert {

// The user's account at the conversion service.
struct TaobaoAccount {
  Text appkey;
  Text sid;
  Text pid;
};

// Title and logo of the new share token, both already percent-encoded.
struct TokenStyle {
  Text text;
  Text logo;
};

// Base addresses (scheme, host, port, no trailing slash).
struct ServiceAddresses {
  Text conversionApi;
  Text jdConverter;
};

// What the Taobao open API puts in place of a material (输出).
enum class TaobaoOutput { Token, Link };

// The user's own app at each platform's open API. A platform whose app key
// (client id) is empty is not converted through its API.
struct TaobaoApiAccount {
  Text appKey;
  Text appSecret;
  Text pid;  // the promotion position, "mm_a_b_c"; the adzone id is its third part
  TaobaoOutput output = TaobaoOutput::Token;
};

struct JdApiAccount {
  Text appKey;
  Text appSecret;
  Text siteId;
  Text positionId;
};

struct PddApiAccount {
  Text clientId;
  Text clientSecret;
  Text pid;
};

// The open platforms' gateways, whole addresses.
struct ApiGateways {
  Text taobao = "https://eco.taobao.com/router/rest";
  Text jd = "https://api.jd.com/routerjson";
  Text pdd = "https://gw-api.pinduoduo.com/api/router";
};

struct AffiliateAccounts {
  TaobaoApiAccount taobao;
  JdApiAccount jd;
  PddApiAccount pdd;
  ApiGateways gateways;
};

struct ConversionRequest {
  Text dealText;
  TaobaoAccount taobao;
  TokenStyle tokenStyle;
  Text jdCookie;
  ServiceAddresses addresses;
  AffiliateAccounts affiliate = {};
  // Kept-alive connections of the caller (the relay keeps one for as long as
  // it runs); without it the calls of one conversion still share one.
  const net::Connections* connections = nullptr;
};

enum class Outcome {
  Converted,
  NotSupported,     // the service answered and found no item
  NothingReplaced,  // a new token came back, but the text had no token-shaped piece
  PartlyConverted,  // some materials were replaced, others not: not to be posted as converted
  Failed,
  NothingToConvert,  // the text holds no material, and no request went out for it
};

// Which call of a road failed.
enum class Step { None, ItemLookup, CouponLink, TokenCreation, JdConverter, TaobaoApi, JdApi, PddApi };

// Why it failed.
enum class Cause {
  None,
  Unreachable,  // the request did not complete; detail holds the transfer's own words
  HttpStatus,   // the service answered with an error status
  Unreadable,   // the answer lacks what the step needs
  Abandoned,    // the caller stopped waiting
  Refused,      // the platform answered with its error (bad signature, expired key, a limit); detail holds its words
  BadSettings,  // the account's settings cannot make a request (a promotion position of the wrong shape)
};

struct Failure {
  Step step = Step::None;
  Cause cause = Cause::None;
  int httpStatus = 0;
  Text detail;
};

struct ConversionResult {
  Outcome outcome = Outcome::Failed;
  // Converted: the converted text; otherwise the deal text unchanged.
  Text text;
  // Failed: the call that failed and why. NotSupported and PartlyConverted:
  // detail names the materials left as they were, and why.
  Failure failure;
  // The new token of a Taobao road that reached its third call.
  Text newShareToken;
  // NotSupported: a Taobao material is among those left as they were, so the
  // reasons a Taobao token is not supported apply.
  bool taobaoLeftOver = false;
};

// Failed, or only partly converted: nothing to post, to be tried again.
inline bool isFailure(Outcome outcome) { return outcome == Outcome::Failed || outcome == Outcome::PartlyConverted; }

// A result of the outcome with its text; a failure keeps the deal text.
ConversionResult outcomeOf(Outcome outcome, const Text& text);
ConversionResult failed(const Text& dealText, Step step, Cause cause, Text detail, int httpStatus = 0);

// Run while a request is under way; false abandons the conversion.
using KeepGoing = net::KeepGoing;

// What the status box says when the service found no item for the token.
inline constexpr const char* kStatusNotSupported =
    "不支持转换，原文输出\r\n不支持转换的口令有：\r\n1.店铺淘口令不支持转换\r\n2.分享券淘口令不支持转换\r\n"
    "3.其他一些不支持转换的口令";
// Its head, for deals whose materials left over are no Taobao ones.
inline constexpr const char* kStatusNotSupportedHead = "不支持转换，原文输出";
// What it says for a text without a token or link of the three platforms.
inline constexpr const char* kStatusNothingToConvert =
    "没有可转换的内容：文中没有淘口令，也没有淘宝、天猫、京东、拼多多的链接，原文输出";

// Converts a deal text. With an open-API account set: every Taobao, JD and
// PDD material of the text through its platform's API, or the older road of
// that platform where its account is not set (see convertMaterials); a text
// without material is NothingToConvert, and no request goes out. With none:
// by the JD road for a text holding "jd" when the JD cookie is set, through
// the conversion service's three calls when its address and appkey are set,
// and otherwise material by material as far as a road is set. Touches no
// control and no global.
ConversionResult convertDeal(const ConversionRequest& request, const KeepGoing& keepGoing = {});

// Puts newShareToken in place of every token-shaped piece of text; count
// receives the number of pieces replaced.
Text substituteShareToken(const Text& text, const Text& newShareToken, int* count = nullptr);

// What the status box says for a result: "转换完毕", the unsupported-token
// message, the nothing-replaced note or "转换失败：…" with step and cause.
Text statusText(const ConversionResult& result);

}  // namespace quellbo::convert
