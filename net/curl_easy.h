#pragma once

#include <curl/curl.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/keep_going.h"
#include "platform/text.h"

namespace quellbo::net {

// libcurl's functions. libcurl and the thirty libraries it brings (TLS,
// Kerberos, LDAP, ...) are loaded on first use, not at start: the window
// makes its first request long after it shows, if ever.
struct CurlFunctions {
  decltype(&curl_global_init) globalInit;
  decltype(&curl_easy_init) easyInit;
  decltype(&curl_easy_cleanup) easyCleanup;
  decltype(&curl_easy_setopt) easySetopt;
  decltype(&curl_easy_getinfo) easyGetinfo;
  decltype(&curl_easy_strerror) easyStrerror;
  decltype(&curl_slist_append) slistAppend;
  decltype(&curl_slist_free_all) slistFreeAll;
  decltype(&curl_multi_init) multiInit;
  decltype(&curl_multi_cleanup) multiCleanup;
  decltype(&curl_multi_add_handle) multiAddHandle;
  decltype(&curl_multi_remove_handle) multiRemoveHandle;
  decltype(&curl_multi_perform) multiPerform;
  decltype(&curl_multi_poll) multiPoll;
  decltype(&curl_multi_info_read) multiInfoRead;
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) urlCleanup;
  decltype(&curl_url_set) urlSet;
  decltype(&curl_url_get) urlGet;
  decltype(&curl_free) free;
  decltype(&curl_share_init) shareInit;
  decltype(&curl_share_setopt) shareSetopt;
  decltype(&curl_share_cleanup) shareCleanup;
};

// Loads libcurl once and initialises it; nullptr when it cannot be loaded,
// and then every request fails as one that could not start.
const CurlFunctions* curlFunctions();

// An extra CA bundle trusted for HTTPS besides the system's, for networks
// with their own CA and for stand-in servers; "" for none.
void setExtraCaFile(const Text& path);
Text extraCaFile();

// The one owner of a CURL easy handle: every call of libcurl goes through
// here. Each request gets its own handle, and none outlives its request.
class CurlEasy {
 public:
  CurlEasy();
  ~CurlEasy();
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;

  bool valid() const { return m_handle != nullptr; }

  template <typename T>
  bool set(CURLoption option, T value) {
    // A handle exists only once libcurl is loaded.
    return m_handle != nullptr && curlFunctions()->easySetopt(m_handle, option, value) == CURLE_OK;
  }
  // The address, taken as built, and only http and https, also after a
  // redirect. False when the handle refused it.
  bool setWebAddress(const std::string& url);
  // The one proxy rule: the proxy the caller names ("" for none), never one
  // from the environment.
  bool setProxy(const Text& proxy);
  // Certificates are verified, against the system's CAs and the extra file.
  // False when the handle refused the settings.
  bool verifyPeers();
  // Takes and leaves its connection in the cache of a share handle (see
  // Connections::Lease); nullptr keeps this handle's own, closed with it.
  bool shareConnections(void* share);
  // Collects the body, up to maxBytes (the rest is refused as an error).
  void collectBody(std::string& body, std::size_t maxBytes);
  // Whether collectBody refused a body past its cap.
  bool bodyRefused() const { return m_sink.refused; }
  // Adds a header line list owned by this handle.
  bool setHeaderLines(const std::vector<std::string>& lines);

  // Follows a transfer as it happens. Header lines arrive one at a time,
  // CR LF included, for every response (interim answers and followed
  // redirects too, each ending with its blank line).
  class Listener {
   public:
    virtual ~Listener() = default;
    // A connection is ready (proxy tunnel and TLS included) and a request is
    // about to go out on it; once per request, redirects included.
    virtual void requestStarting() {}
    virtual void headerLine(std::string_view line) = 0;
  };
  void listen(Listener& listener);

  // Runs the transfer, asking keepGoing at least every pollMs; when it
  // answers false the transfer stops with CURLE_ABORTED_BY_CALLBACK.
  CURLcode perform(const KeepGoing& keepGoing = {}, int pollMs = kKeepGoingIntervalMs);
  long responseCode();
  // Request body bytes handed to the connection so far.
  long long bytesSent();
  static const char* describe(CURLcode code);
  // Whether url parses as an http or https URL with a host.
  static bool isWebUrl(const std::string& url);

 private:
  struct Sink {
    std::string* body = nullptr;
    std::size_t maxBytes = 0;
    bool refused = false;
  };
  static size_t writeBody(char* data, size_t size, size_t count, void* user);
  static size_t headerToListener(char* data, size_t size, size_t count, void* user);
  static int prereqToListener(void* user, char* primaryIp, char* localIp, int primaryPort, int localPort);

  CURL* m_handle = nullptr;
  curl_slist* m_headers = nullptr;
  Sink m_sink;
};

}  // namespace quellbo::net
