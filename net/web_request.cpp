#include "net/web_request.h"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "data/regex_matcher.h"
#include "net/curl_easy.h"
#include "net/header_text.h"
#include "net/transfer.h"
#include "net/url.h"
#include "platform/encodings.h"
#include "platform/marker_text.h"

namespace quellbo::net {

namespace {

using platform::compareText;
using platform::findText;
using platform::leftText;
using platform::midText;
using platform::replaceText;
using platform::splitText;
using platform::textBeforeMarker;
using platform::textBetween;
using platform::textLength;
using platform::trimText;

constexpr const char* kBadUrl = "701 解析URL地址失败!";
constexpr const char* kNoSession = "702 创建WinHttp会话失败!";
constexpr const char* kNoRequest = "704 创建WinHttp请求失败!";
constexpr const char* kTimeoutsRefused = "705 设置超时时间失败!";
constexpr const char* kCredentialsRefused = "707 设置代理凭证失败!";
constexpr const char* kCertificatesRefused = "忽略错误/证书错误  失败！";
constexpr const char* kRedirectRefused = "709 重定向设置失败!";
constexpr const char* kHeadersRefused = "710 设置协议头失败!";
constexpr const char* kSendFailed = "711 发送请求失败!";
constexpr const char* kNoResponse = "712 服务器未响应!";
constexpr const char* kReadFailed = "713 读取数据失败!";

constexpr const char* kMethods[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};

constexpr const char* kCharsetPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";
constexpr int kCharsetWindow = 1024;

struct DefaultLine {
  const char* probe;
  const char* line;
  bool postOnly;
};
constexpr DefaultLine kDefaultLines[] = {
    {"User-Agent: ", "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n", false},
    {"Accept: ", "Accept: text/html, application/xhtml+xml, */*\r\n", false},
    {"Accept-Encoding: ", "Accept-Encoding: gbk, GB2312\r\n", false},
    {"Accept-Language: ", "Accept-Language: zh-cn\r\n", false},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded\r\n", true},
    {"Cache-Control: ", "Cache-Control: no-cache\r\n", false},
};

Text fail(WebRequestInOut& io, const char* text) {
  io.status = text;
  return {};
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool onlyBlanks(std::string_view text) { return std::all_of(text.begin(), text.end(), isBlank); }

// The block as libcurl header lines, plus the overrides that keep libcurl
// from adding lines of its own. False when a line cannot go out as a header
// (no name, or a stray CR or LF that would start a line of its own).
bool toCurlLines(const Text& block, bool withBody, std::vector<std::string>& lines) {
  bool hasAccept = false;
  bool hasExpect = false;
  bool hasContentType = false;
  for (const Text& line : splitText(block, "\r\n")) {
    if (line.empty()) continue;
    if (line.find_first_of("\r\n") != Text::npos) return false;
    const std::size_t colon = line.find(':');
    if (colon == Text::npos || onlyBlanks(std::string_view(line).substr(0, colon))) return false;
    const Text name = trimText(line.substr(0, colon));
    hasAccept = hasAccept || compareText(name, "Accept", false) == 0;
    hasExpect = hasExpect || compareText(name, "Expect", false) == 0;
    hasContentType = hasContentType || compareText(name, "Content-Type", false) == 0;
    // libcurl reads "Name:" with no value as "drop this header"; "Name;"
    // sends it with the empty value the caller wrote.
    if (onlyBlanks(std::string_view(line).substr(colon + 1))) {
      lines.push_back(line.substr(0, colon) + ";");
      continue;
    }
    lines.push_back(line);
  }
  if (!hasAccept) lines.push_back("Accept:");
  if (!hasExpect) lines.push_back("Expect:");
  if (withBody && !hasContentType) lines.push_back("Content-Type:");
  return true;
}

// The failure text for an exchange that did not complete, or nullptr when a
// body was being read (the caller goes on with what arrived).
const char* failureText(const TransferResult& result) {
  switch (result.stage) {
    case TransferStage::Reading:
      return nullptr;
    case TransferStage::Awaiting:
      return kNoResponse;
    case TransferStage::Sending:
      return kSendFailed;
    case TransferStage::Connecting:
      break;
  }
  return result.error == TransferError::BadAddress ? kBadUrl : kSendFailed;
}

// The failure text of a setting the handle refused.
const char* refusedText(TransferSetting setting) {
  switch (setting) {
    case TransferSetting::None:
      return nullptr;
    case TransferSetting::Address:
      return kBadUrl;
    case TransferSetting::Session:
    case TransferSetting::Connections:
      return kNoSession;
    case TransferSetting::Timeouts:
      return kTimeoutsRefused;
    case TransferSetting::Certificates:
      return kCertificatesRefused;
    case TransferSetting::Redirects:
      return kRedirectRefused;
  }
  return kNoSession;
}

// Set-Cookie and Location lines of the response, the caller's hook run after each.
void readHeaderLines(const Text& headers, WebRequestInOut& io, const KeepGoing& keepGoing) {
  for (const Text& line : splitText(headers, "\r\n")) {
    if (textBeforeMarker(line, ": ") == "Set-Cookie") {
      const Text value = findText(line, ";") > 0 ? textBetween(line, "Set-Cookie:", ";")
                                                 : replaceText(line, "Set-Cookie:", "", 1, -1, false);
      io.returnedCookies += trimText(value) + "; ";
    }
    if (compareText(leftText(line, 10), "Location: ", false) == 0) io.location = midText(line, 11, textLength(line));
    if (keepGoing) keepGoing();
  }
}

// Re-decodes the body when its first bytes declare a charset other than GBK.
Text decodeDeclaredCharset(const Bytes& body, const Text& text) {
  data::RegexMatcher matcher;
  if (!matcher.search(kCharsetPattern, leftText(text, kCharsetWindow))) return text;
  Text charset = matcher.getSubMatch(1, 1);
  if (charset.empty() || charset == "gbk" || charset == "gb2312") return text;
  Text target = "GBK";
  const Bytes decoded = platform::convertCharset(body, charset, target);
  // A charset name that nothing can decode leaves the text as it came.
  if (decoded.empty()) return text;
  return platform::toText(decoded);
}

struct Request {
  HttpMethod method = HttpMethod::Get;
  std::string body;
  bool withBody = false;
};

Request requestOf(const WebRequestParams& params) {
  Request r;
  // A value outside the table sends GET.
  const auto index = static_cast<unsigned>(params.method);
  r.method = index < std::size(kMethods) ? params.method : HttpMethod::Get;
  r.body = params.postBytes.empty() ? std::string(params.postText)
                                    : std::string(params.postBytes.begin(), params.postBytes.end());
  r.withBody =
      r.method != HttpMethod::Head && (!r.body.empty() || r.method == HttpMethod::Post || r.method == HttpMethod::Put);
  return r;
}

// Sets the request up; the failure text of the first setting refused,
// nullptr when all are taken. request.body must outlive the transfer
// (libcurl sends it from where it is).
const char* configure(Transfer& transfer, const std::string& url, const WebRequestParams& params,
                      const Request& request, const Text& sendCookies) {
  const int timeoutMs = requestTimeoutMs(params.timeoutSeconds);
  // Each phase fails after its time without progress: the connection by
  // libcurl's connect time-out, a stalled send, wait or read by the stall one.
  TransferOptions options;
  options.proxy = params.proxy;
  options.followRedirects = !params.noRedirect;
  options.connectTimeoutMs = timeoutMs;
  options.stallTimeoutMs = timeoutMs;
  if (const char* refused = refusedText(transfer.setUp(url, options))) return refused;

  // What goes out: nothing beyond the caller's request and its header block.
  // The status line stays HTTP/1.1's.
  CurlEasy& curl = transfer.curl();
  if (!curl.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) ||
      !curl.set(CURLOPT_HTTP_CONTENT_DECODING, 0L) || !curl.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)) {
    return kNoSession;
  }

  bool ok = true;
  if (request.method == HttpMethod::Head) {
    ok = curl.set(CURLOPT_NOBODY, 1L);
  } else if (request.method != HttpMethod::Get && request.method != HttpMethod::Post) {
    ok = curl.set(CURLOPT_CUSTOMREQUEST, kMethods[static_cast<int>(request.method)]);
  } else if (request.method == HttpMethod::Get && request.withBody) {
    ok = curl.set(CURLOPT_CUSTOMREQUEST, "GET");
  }
  // A body goes out with its length whatever the verb; POST itself stays a
  // plain POST so that a 301, 302 or 303 turns it into a GET.
  if (ok && request.withBody) ok = transfer.sendBody(request.body);
  if (!ok) return kNoRequest;

  if (!params.userName.empty() && !params.password.empty()) {
    ok = curl.set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)) &&
         curl.set(CURLOPT_USERNAME, params.userName.c_str()) && curl.set(CURLOPT_PASSWORD, params.password.c_str());
  }
  if (ok && !params.proxyUser.empty() && !params.proxyPassword.empty()) {
    ok = curl.set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC)) &&
         curl.set(CURLOPT_PROXYUSERNAME, params.proxyUser.c_str()) &&
         curl.set(CURLOPT_PROXYPASSWORD, params.proxyPassword.c_str());
  }
  if (!ok) return kCredentialsRefused;

  std::vector<std::string> lines;
  if (!toCurlLines(requestHeaderBlock(params, sendCookies), request.withBody, lines) || !curl.setHeaderLines(lines)) {
    return kHeadersRefused;
  }
  return nullptr;
}

// Headers, status, cookies and the body text of the response that arrived.
Text readResponse(const TransferResult& result, bool readFailed, const WebRequestParams& params, WebRequestInOut& io,
                  const KeepGoing& keepGoing) {
  const Text& headers = result.headers;
  if (headers.empty()) {
    if (keepGoing) keepGoing();
    return {};
  }
  io.returnedHeaders = headers;
  if (!readFailed) {
    const int end = findText(headers, "\r\n", 10);
    io.status = end > 0 ? midText(headers, 10, end - 10) : Text();
  }
  readHeaderLines(headers, io, keepGoing);

  if (io.returnedCookies.ends_with("; ")) io.returnedCookies.resize(io.returnedCookies.size() - 2);
  if (params.autoMergeCookies.value_or(true) && !io.sendCookies.empty()) {
    io.returnedCookies = mergeCookies(io.sendCookies, io.returnedCookies);
  }

  io.responseBytes.assign(result.body.begin(), result.body.end());
  const Text text = decodeDeclaredCharset(io.responseBytes, platform::toText(io.responseBytes));
  // The hook runs once after the charset step and once more on the way out.
  if (keepGoing) {
    keepGoing();
    keepGoing();
  }
  return text;
}

}  // namespace

int requestTimeoutMs(int timeoutSeconds) {
  if (timeoutSeconds <= 0) return 30000;
  return static_cast<int>(std::min<long long>(timeoutSeconds * 1000LL, INT_MAX));
}

Text requestHeaderBlock(const WebRequestParams& params, const Text& sendCookies) {
  Text block = params.extraHeaders.empty() ? Text() : params.extraHeaders + "\r\n";
  if (params.addDefaultHeaders.value_or(true)) {
    for (const DefaultLine& d : kDefaultLines) {
      if (d.postOnly && params.method != HttpMethod::Post) continue;
      if (findText(block, d.probe, 1, true) < 1) block += d.line;
    }
  }
  if (params.normalizeHeaders.value_or(true)) block = normalizeHeaderNames(block);
  if (findText(block, "Connection") > 0 && getHeaderValue(block, "Connection") == "keep-alive") {
    block = replaceText(block, "Connection: keep-alive\r\n", "");
  }
  if (findText(block, "Cookie:", 1, true) < 1 && !sendCookies.empty()) {
    if (findText(sendCookies, "Cookie:", 1, true) > 0) {
      block += "\r\n" + sendCookies + "\r\n";
    } else {
      block += "\r\nCookie: " + sendCookies + "\r\n";
    }
  }
  return block;
}

Text WebRequest(const WebRequestParams& params, WebRequestInOut& io, const KeepGoing& keepGoing) {
  const Request request = requestOf(params);
  Transfer transfer;
  if (const char* refused = configure(transfer, wireUrl(params.url), params, request, io.sendCookies)) {
    return fail(io, refused);
  }
  const TransferResult result = transfer.run(keepGoing);
  const bool readFailed = result.error != TransferError::None;
  if (readFailed) {
    const char* text = failureText(result);
    if (text != nullptr) return fail(io, text);
    io.status = kReadFailed;
  }
  return readResponse(result, readFailed, params, io, keepGoing);
}

}  // namespace quellbo::net
