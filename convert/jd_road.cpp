#include "convert/jd_road.h"

#include "data/name_value_list.h"
#include "data/regex_matcher.h"
#include "net/web_request.h"
#include "platform/encodings.h"

namespace quellbo::convert {

using platform::replaceText;

namespace {

// The converted text is the "content" member directly followed by "errCode".
constexpr const char* kContentPattern = "content#引号:#引号(.*?)#引号,#引号errCode";

ConversionResult failed(const ConversionRequest& request, Cause cause, Text detail, int httpStatus = 0) {
  return convert::failed(request.dealText, Step::JdConverter, cause, std::move(detail), httpStatus);
}

// The status code of a status text such as "200 OK"; 0 for a failure text.
int statusCode(const Text& status) {
  if (status.size() < 4 || status[3] != ' ') return 0;
  const int code = static_cast<int>(platform::toNumber(platform::leftText(status, 3)));
  return code >= 100 && code <= 599 ? code : 0;
}

}  // namespace

std::optional<Text> jdConvertedText(const Text& answer) {
  data::RegexMatcher matcher;
  if (!matcher.search(kContentPattern, answer, {.multiline = false, .quoteMarkers = true})) return std::nullopt;
  return replaceText(matcher.getSubMatch(1, 1), "\\r\\n", "\r\n");
}

ConversionResult convertJdLink(const ConversionRequest& request, const KeepGoing& keepGoing) {
  data::NameValueList headers;
  headers.add("User-Agent", kJdUserAgent);
  net::WebRequestParams params;
  params.url = request.addresses.jdConverter + "/cps/zl?content=" + request.dealText;
  params.method = net::HttpMethod::Get;
  params.extraHeaders = headers.toHeaderText();
  net::WebRequestInOut io;
  io.sendCookies = request.jdCookie;
  bool abandoned = false;
  net::WebRequest(params, io, [&] {
    abandoned = keepGoing && !keepGoing();
    return !abandoned;
  });
  if (abandoned) return failed(request, Cause::Abandoned, "已取消");
  const int status = statusCode(io.status);
  // A numbered failure text of the request itself.
  if (status == 0) return failed(request, Cause::Unreachable, io.status.empty() ? Text("无法连接服务器") : io.status);
  if (status >= 400) return failed(request, Cause::HttpStatus, "服务器返回HTTP " + platform::toText(status), status);

  Text fromCharset;
  Text toCharset;
  const Text answer = platform::toText(platform::convertCharset(io.responseBytes, fromCharset, toCharset));
  const std::optional<Text> found = jdConvertedText(answer);
  if (!found) return failed(request, Cause::Unreadable, "答复中没有转换结果，请检查京粉cookie");
  const Text& converted = *found;
  if (converted.empty() && !request.dealText.empty()) return failed(request, Cause::Unreadable, "转换结果为空");
  if (converted == request.dealText) return outcomeOf(Outcome::NothingReplaced, request.dealText);
  return outcomeOf(Outcome::Converted, converted);
}

}  // namespace quellbo::convert
