#include "net/http_read.h"

#include "net/curl_easy.h"
#include "net/url.h"

namespace quellbo::net {

namespace {

TransferError transferError(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return TransferError::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return TransferError::BadAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return TransferError::CannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return TransferError::TimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
      return TransferError::Certificate;
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
      return TransferError::TooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
      return TransferError::Abandoned;
    default:
      return TransferError::ConnectionLost;
  }
}

}  // namespace

namespace {

HttpAnswer transfer(const Text& url, const HttpBody* post, const KeepGoing& keepGoing, const Connections* connections,
                    const HttpOptions& options) {
  HttpAnswer answer;
  const std::string wire = wireUrl(url);
  if (!CurlEasy::isWebUrl(wire)) {
    answer.error = TransferError::BadAddress;
    return answer;
  }
  CurlEasy curl;
  std::string body;
  if (!curl.valid() || !curl.setWebAddress(wire) || !curl.setProxy("") || !curl.verifyPeers() ||
      !curl.shareConnections(connections) || !curl.set(CURLOPT_FOLLOWLOCATION, 1L) ||
      !curl.set(CURLOPT_MAXREDIRS, 10L) || !curl.set(CURLOPT_CONNECTTIMEOUT_MS, kHttpConnectTimeoutMs) ||
      !curl.set(CURLOPT_TIMEOUT_MS, kHttpTransferTimeoutMs)) {
    answer.error = TransferError::BadAddress;
    return answer;
  }
  if (post != nullptr &&
      (!curl.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post->bytes.size())) ||
       !curl.set(CURLOPT_POSTFIELDS, post->bytes.data()) ||
       !curl.setHeaderLines({"Content-Type: " + post->contentType, "Expect:"}))) {
    answer.error = TransferError::BadAddress;
    return answer;
  }
  curl.collectBody(body, options.maxBodyBytes);
  answer.error = transferError(curl.perform(keepGoing));
  if (answer.error != TransferError::None) return answer;
  answer.status = curl.responseCode();
  answer.body.assign(body.begin(), body.end());
  return answer;
}

}  // namespace

HttpAnswer httpGet(const Text& url, const KeepGoing& keepGoing, const Connections* connections,
                   const HttpOptions& options) {
  return transfer(url, nullptr, keepGoing, connections, options);
}

HttpAnswer httpPost(const Text& url, const HttpBody& body, const KeepGoing& keepGoing,
                    const Connections* connections) {
  return transfer(url, &body, keepGoing, connections, {});
}

Bytes httpReadFile(const Text& url, const KeepGoing& keepGoing) { return httpGet(url, keepGoing).body; }

}  // namespace quellbo::net
