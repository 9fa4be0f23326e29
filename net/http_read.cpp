#include "net/http_read.h"

#include <string_view>

#include "net/curl_easy.h"
#include "net/url.h"

namespace quellbo::net {

namespace {

HttpAnswer transfer(const Text& url, const HttpBody* post, const KeepGoing& keepGoing, const Connections* connections,
                    const HttpOptions& httpOptions) {
  HttpAnswer answer;
  Transfer transfer;
  TransferOptions options;
  options.connectTimeoutMs = httpOptions.connectTimeoutMs;
  options.totalTimeoutMs = httpOptions.totalTimeoutMs;
  options.connections = connections;
  options.maxBodyBytes = httpOptions.maxBodyBytes;
  if (httpOptions.publicAddressesOnly) options.allowAddress = isPublicAddress;
  // A setting the handle refuses leaves nothing that could be sent.
  if (transfer.setUp(wireUrl(url), options) != TransferSetting::None) {
    answer.error = TransferError::BadAddress;
    return answer;
  }
  if (post != nullptr &&
      (!transfer.sendBody(std::string_view(reinterpret_cast<const char*>(post->bytes.data()), post->bytes.size())) ||
       !transfer.curl().setHeaderLines({"Content-Type: " + post->contentType, "Expect:"}))) {
    answer.error = TransferError::BadAddress;
    return answer;
  }
  TransferResult result = transfer.run(keepGoing);
  answer.error = result.error;
  if (answer.error != TransferError::None) return answer;
  answer.status = result.status;
  answer.body.assign(result.body.begin(), result.body.end());
  return answer;
}

}  // namespace

HttpAnswer httpGet(const Text& url, const KeepGoing& keepGoing, const Connections* connections,
                   const HttpOptions& options) {
  return transfer(url, nullptr, keepGoing, connections, options);
}

HttpAnswer httpPost(const Text& url, const HttpBody& body, const KeepGoing& keepGoing, const Connections* connections) {
  return transfer(url, &body, keepGoing, connections, {});
}

Bytes httpReadFile(const Text& url, const KeepGoing& keepGoing) { return httpGet(url, keepGoing).body; }

}  // namespace quellbo::net
