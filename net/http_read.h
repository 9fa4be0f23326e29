#pragma once

#include <cstddef>
#include <string>

#include "net/connections.h"
#include "net/keep_going.h"
#include "net/transfer.h"
#include "platform/text.h"

namespace quellbo::net {

// Time limits of a simple GET: a dead host cannot hold the caller long.
inline constexpr long kHttpConnectTimeoutMs = 10000;
inline constexpr long kHttpTransferTimeoutMs = 30000;

struct HttpAnswer {
  TransferError error = TransferError::None;
  long status = 0;  // the final answer's status; 0 when none came
  Bytes body;       // the final answer's body, whatever its status
};

struct HttpOptions {
  // A longer body ends the transfer with TooLarge.
  std::size_t maxBodyBytes = kMaxBodyBytes;
  long connectTimeoutMs = kHttpConnectTimeoutMs;
  long totalTimeoutMs = kHttpTransferTimeoutMs;  // 0: no limit
  // Connects only to public addresses (isPublicAddress), checked for each
  // address connected, after every redirect too: anything else ends the
  // transfer with PrivateAddress. For addresses that others choose.
  bool publicAddressesOnly = false;
};

// A request body and its media type.
struct HttpBody {
  Bytes bytes;
  std::string contentType = "application/x-www-form-urlencoded;charset=utf-8";
};

// A GET of an http or https URL (any port), redirects followed,
// certificates verified. With connections, the connection is taken from and
// left in that cache.
HttpAnswer httpGet(const Text& url, const KeepGoing& keepGoing = {}, const Connections* connections = nullptr,
                   const HttpOptions& options = {});

// A POST of body to an http or https URL, with the same rules as httpGet.
HttpAnswer httpPost(const Text& url, const HttpBody& body, const KeepGoing& keepGoing = {},
                    const Connections* connections = nullptr);

// Body of a GET, empty on failure. HTTP error statuses still give their body.
Bytes httpReadFile(const Text& url, const KeepGoing& keepGoing = {});

}  // namespace quellbo::net
