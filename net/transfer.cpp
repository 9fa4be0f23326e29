#include "net/transfer.h"

#include <chrono>

#include "net/curl_easy.h"

namespace quellbo::net {

namespace {

// Follows an exchange: keeps the header block and body of the latest answer
// only, and where the exchange stood, so that a failure can be told apart
// (not sent, no answer, cut off while reading).
class Progress : public CurlEasy::Listener {
 public:
  using Clock = std::chrono::steady_clock;

  Progress(std::string& headers, std::string& body) : m_headers(headers), m_body(body) {}

  bool requestStarted = false;  // a request went out on a ready connection
  bool inHeaders = false;       // an answer's header lines are arriving
  bool finalHeaders = false;    // a non-interim answer's header lines are complete
  int answersSeen = 0;          // complete header blocks, interim ones included

  void requestStarting() override {
    requestStarted = true;
    inHeaders = false;
    finalHeaders = false;
    m_sentSeen = 0;
    touch();
  }

  void headerLine(std::string_view line) override {
    touch();
    if (!inHeaders) {
      m_headers.clear();
      m_body.clear();
      inHeaders = true;
      finalHeaders = false;
    }
    m_headers.append(line);
    if (line != "\r\n" && line != "\n") return;
    inHeaders = false;
    ++answersSeen;
    finalHeaders = statusCode() >= 200;
  }

  // Bytes sent or received since the last look count as progress.
  void look(long long sent) {
    if (sent == m_sentSeen && m_body.size() == m_bodySeen) return;
    m_sentSeen = sent;
    m_bodySeen = m_body.size();
    touch();
  }

  bool stalledFor(int ms) const { return Clock::now() - m_lastActivity > std::chrono::milliseconds(ms); }

 private:
  void touch() { m_lastActivity = Clock::now(); }

  int statusCode() const {
    const std::size_t blank = m_headers.find(' ');
    if (blank == std::string::npos) return 0;
    int code = 0;
    for (std::size_t i = blank + 1; i < m_headers.size() && i < blank + 4; ++i) {
      if (m_headers[i] < '0' || m_headers[i] > '9') return 0;
      code = code * 10 + (m_headers[i] - '0');
    }
    return code;
  }

  std::string& m_headers;
  std::string& m_body;
  long long m_sentSeen = 0;
  std::size_t m_bodySeen = 0;
  Clock::time_point m_lastActivity = Clock::now();
};

TransferError errorOf(CURLcode code) {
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
    case CURLE_SSL_CONNECT_ERROR:
      return TransferError::Certificate;
    case CURLE_SSL_CACERT_BADFILE:
      return TransferError::CaFile;
    case CURLE_TOO_MANY_REDIRECTS:
      return TransferError::Redirects;
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
      return TransferError::TooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
      return TransferError::Abandoned;
    default:
      return TransferError::ConnectionLost;
  }
}

TransferStage stageOf(CURLcode code, TransferError error, const Progress& progress, bool bodyCut, bool bodyAllSent) {
  // A redirect that cannot be followed fails while the answer is awaited.
  if (code == CURLE_TOO_MANY_REDIRECTS) return TransferStage::Awaiting;
  if (error == TransferError::BadAddress && progress.answersSeen > 0) return TransferStage::Awaiting;
  if (progress.finalHeaders || bodyCut) return TransferStage::Reading;
  if (progress.inHeaders || progress.answersSeen > 0) return TransferStage::Awaiting;
  if (!progress.requestStarted) return TransferStage::Connecting;
  return code == CURLE_SEND_ERROR || !bodyAllSent ? TransferStage::Sending : TransferStage::Awaiting;
}

// The host part of an address, to find a cache that holds a connection to it.
std::string hostOf(const std::string& url) {
  const std::size_t scheme = url.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t end = url.find_first_of("/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

Transfer::Transfer() : m_curl(std::make_unique<CurlEasy>()) {}

Transfer::~Transfer() = default;

TransferSetting Transfer::setUp(const std::string& wireUrl, const TransferOptions& options) {
  m_options = options;
  CurlEasy& curl = *m_curl;
  if (!CurlEasy::isWebUrl(wireUrl)) return TransferSetting::Address;
  if (!curl.valid()) return TransferSetting::Session;
  if (!curl.setWebAddress(wireUrl)) return TransferSetting::Address;
  if (!curl.setProxy(options.proxy)) return TransferSetting::Session;
  if (!curl.set(CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs) ||
      !curl.set(CURLOPT_TIMEOUT_MS, options.totalTimeoutMs)) {
    return TransferSetting::Timeouts;
  }
  if (!curl.verifyPeers()) return TransferSetting::Certificates;
  if (!curl.set(CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L) ||
      !curl.set(CURLOPT_MAXREDIRS, kMaxRedirects)) {
    return TransferSetting::Redirects;
  }
  if (options.connections != nullptr) {
    m_lease = std::make_unique<Connections::Lease>(options.connections->lease(hostOf(wireUrl)));
    if (!curl.shareConnections(m_lease->share())) return TransferSetting::Connections;
  }
  return TransferSetting::None;
}

bool Transfer::sendBody(std::string_view body) {
  m_bodySize = body.size();
  return m_curl->set(CURLOPT_POST, 1L) &&
         m_curl->set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) &&
         // An empty body is still one, never a null that has libcurl read a file.
         m_curl->set(CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
}

TransferResult Transfer::run(const KeepGoing& keepGoing) {
  TransferResult result;
  CurlEasy& curl = *m_curl;
  Progress progress(result.headers, result.body);
  curl.listen(progress);
  curl.collectBody(result.body, m_options.maxBodyBytes);
  bool stalled = false;
  // libcurl's own connect time-out covers the connection; a stalled send,
  // wait or read is caught here.
  const CURLcode code = curl.perform([&] {
    progress.look(curl.bytesSent());
    if (keepGoing && !keepGoing()) return false;
    stalled = m_options.stallTimeoutMs > 0 && progress.requestStarted && progress.stalledFor(m_options.stallTimeoutMs);
    return !stalled;
  });
  const bool bodyCut = curl.bodyRefused();
  result.error = errorOf(code);
  if (stalled) result.error = TransferError::TimedOut;
  if (bodyCut) result.error = TransferError::TooLarge;
  const bool bodyAllSent = curl.bytesSent() >= static_cast<long long>(m_bodySize);
  result.stage = stageOf(code, result.error, progress, bodyCut, bodyAllSent);
  result.status = curl.responseCode();
  return result;
}

}  // namespace quellbo::net
