#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "net/connections.h"
#include "net/keep_going.h"
#include "platform/text.h"

namespace quellbo::net {

class CurlEasy;

// The one cap on a body the program collects: far beyond any page or answer
// it reads, so that a runaway one is refused rather than exhausting memory.
// A call that expects less asks for less.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;
inline constexpr long kMaxRedirects = 10;

// Why a transfer gave no complete answer.
enum class TransferError {
  None,
  BadAddress,      // not an http or https address with a host
  CannotConnect,   // no such host, or nobody listens there
  TimedOut,        // no connection, no complete answer or no progress in time
  Certificate,     // the server's certificate is not trusted
  ConnectionLost,  // the connection broke before the answer was complete
  TooLarge,        // the answer's body is larger than the call's cap
  Abandoned,       // the caller's KeepGoing answered false
  CaFile,          // the extra CA bundle (setExtraCaFile) cannot be read
  Redirects,       // more redirects than kMaxRedirects, such as a loop
};

// How far the exchange had got when it ended.
enum class TransferStage {
  Connecting,  // no request went out (no connection, no trusted certificate, no address)
  Sending,     // the request went out, but not all of it
  Awaiting,    // sent, and no final answer yet; also a redirect that could not be followed
  Reading,     // a final answer's header lines were complete and its body was arriving
};

// The setting a handle refused before anything went out.
enum class TransferSetting { None, Address, Session, Timeouts, Certificates, Redirects, Connections };

struct TransferOptions {
  Text proxy;                   // host:port, "" for none; never one from the environment
  bool followRedirects = true;  // up to kMaxRedirects
  long connectTimeoutMs = 10000;
  long totalTimeoutMs = 0;  // the whole exchange; 0 for no limit
  // Once the request is under way, a send, a wait or a read that makes no
  // progress for this long ends it as TimedOut; 0 for no limit.
  int stallTimeoutMs = 0;
  const Connections* connections = nullptr;  // nullptr: a connection of its own
  std::size_t maxBodyBytes = kMaxBodyBytes;
};

struct TransferResult {
  TransferError error = TransferError::None;
  TransferStage stage = TransferStage::Connecting;
  long status = 0;      // the last answer's status; 0 when none came
  std::string headers;  // the last answer's status line and header lines, each with its CR LF, and the blank line
  std::string body;     // the last answer's body as far as it arrived, never past the cap
};

// One request over libcurl, set up by the program's rules: only http and
// https (also after a redirect), certificates verified, the caller's proxy or
// none, time limits, and the connection cache when given. The caller adds
// its own settings (verb, credentials, header lines) through curl() between
// setUp and run. One run per object.
class Transfer {
 public:
  Transfer();
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // The first setting refused, None when the handle took them all. An
  // address that is not http or https with a host is refused here.
  TransferSetting setUp(const std::string& wireUrl, const TransferOptions& options);
  CurlEasy& curl() { return *m_curl; }
  // The request carries body, with its length; it goes out from where it is,
  // so it must outlive run. False when the handle refused it.
  bool sendBody(std::string_view body);
  // Runs the exchange, asking keepGoing between its steps.
  TransferResult run(const KeepGoing& keepGoing = {});

 private:
  // Declared first, so that it ends after the handle has left its cache.
  std::unique_ptr<Connections::Lease> m_lease;
  std::unique_ptr<CurlEasy> m_curl;
  TransferOptions m_options;
  std::size_t m_bodySize = 0;
};

}  // namespace quellbo::net
