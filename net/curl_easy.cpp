#include "net/curl_easy.h"

#include <cstdio>
#include <memory>

#include "platform/encodings.h"
#include "platform/files.h"
#include "platform/shared_library.h"

namespace quellbo::net {

namespace {
Text g_extraCaFile;

std::unique_ptr<CurlFunctions> loadCurl() {
  static platform::SharedLibrary library({"curl", 4});
  auto f = std::make_unique<CurlFunctions>();
  const bool found = library.findAll({
      {"curl_global_init", f->globalInit},
      {"curl_easy_init", f->easyInit},
      {"curl_easy_cleanup", f->easyCleanup},
      {"curl_easy_setopt", f->easySetopt},
      {"curl_easy_getinfo", f->easyGetinfo},
      {"curl_easy_strerror", f->easyStrerror},
      {"curl_slist_append", f->slistAppend},
      {"curl_slist_free_all", f->slistFreeAll},
      {"curl_multi_init", f->multiInit},
      {"curl_multi_cleanup", f->multiCleanup},
      {"curl_multi_add_handle", f->multiAddHandle},
      {"curl_multi_remove_handle", f->multiRemoveHandle},
      {"curl_multi_perform", f->multiPerform},
      {"curl_multi_poll", f->multiPoll},
      {"curl_multi_info_read", f->multiInfoRead},
      {"curl_url", f->url},
      {"curl_url_cleanup", f->urlCleanup},
      {"curl_url_set", f->urlSet},
      {"curl_url_get", f->urlGet},
      {"curl_free", f->free},
      {"curl_share_init", f->shareInit},
      {"curl_share_setopt", f->shareSetopt},
      {"curl_share_cleanup", f->shareCleanup},
  });
  if (!found) {
    std::fprintf(stderr, "quellbo: %s\n", library.error().c_str());
    return nullptr;
  }
  if (f->globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::fputs("quellbo: libcurl cannot start\n", stderr);
    return nullptr;
  }
  return f;
}

}  // namespace

const CurlFunctions* curlFunctions() {
  static const std::unique_ptr<CurlFunctions> functions = loadCurl();
  return functions.get();
}

const char* CurlEasy::describe(CURLcode code) {
  const CurlFunctions* f = curlFunctions();
  return f != nullptr ? f->easyStrerror(code) : "libcurl could not be loaded";
}

void setExtraCaFile(const Text& path) { g_extraCaFile = path; }

Text extraCaFile() { return g_extraCaFile; }

CurlEasy::CurlEasy() {
  if (const CurlFunctions* f = curlFunctions()) m_handle = f->easyInit();
  set(CURLOPT_NOSIGNAL, 1L);
}

CurlEasy::~CurlEasy() {
  // Either exists only once libcurl is loaded.
  if (m_handle != nullptr) curlFunctions()->easyCleanup(m_handle);
  if (m_headers != nullptr) curlFunctions()->slistFreeAll(m_headers);
}

bool CurlEasy::verifyPeers() {
  if (!set(CURLOPT_SSL_VERIFYPEER, 1L) || !set(CURLOPT_SSL_VERIFYHOST, 2L)) return false;
  if (g_extraCaFile.empty()) return true;
  // CAINFO replaces the default bundle, so name the system's store as the
  // path and the extra file as the bundle: both are trusted.
  const std::string file = platform::toUtf8(g_extraCaFile);
  return set(CURLOPT_CAPATH, platform::systemCertificateFolder()) && set(CURLOPT_CAINFO, file.c_str());
}

bool CurlEasy::setWebAddress(const std::string& url) {
  return set(CURLOPT_URL, url.c_str()) && set(CURLOPT_PATH_AS_IS, 1L) && set(CURLOPT_PROTOCOLS_STR, "http,https") &&
         set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
}

bool CurlEasy::setProxy(const Text& proxy) {
  // Set even when empty, so that none named in the environment is used.
  return set(CURLOPT_PROXY, proxy.c_str()) && set(CURLOPT_NOPROXY, "");
}

bool CurlEasy::shareConnections(void* share) {
  if (share == nullptr) return true;
  return set(CURLOPT_SHARE, static_cast<CURLSH*>(share));
}

size_t CurlEasy::writeBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->body->size() + n > sink->maxBytes) {
    sink->refused = true;
    return 0;
  }
  sink->body->append(data, n);
  return n;
}

void CurlEasy::collectBody(std::string& body, std::size_t maxBytes) {
  m_sink = {.body = &body, .maxBytes = maxBytes};
  set(CURLOPT_WRITEFUNCTION, &CurlEasy::writeBody);
  set(CURLOPT_WRITEDATA, &m_sink);
}

bool CurlEasy::setHeaderLines(const std::vector<std::string>& lines) {
  const CurlFunctions* f = curlFunctions();
  if (f == nullptr) return false;
  if (m_headers != nullptr) f->slistFreeAll(m_headers);
  m_headers = nullptr;
  for (const auto& line : lines) {
    curl_slist* next = f->slistAppend(m_headers, line.c_str());
    if (next == nullptr) return false;
    m_headers = next;
  }
  return set(CURLOPT_HTTPHEADER, m_headers);
}

size_t CurlEasy::headerToListener(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  static_cast<Listener*>(user)->headerLine(std::string_view(data, n));
  return n;
}

int CurlEasy::prereqToListener(void* user, char*, char*, int, int) {
  static_cast<Listener*>(user)->requestStarting();
  return CURL_PREREQFUNC_OK;
}

void CurlEasy::listen(Listener& listener) {
  set(CURLOPT_HEADERFUNCTION, &CurlEasy::headerToListener);
  set(CURLOPT_HEADERDATA, &listener);
  set(CURLOPT_PREREQFUNCTION, &CurlEasy::prereqToListener);
  set(CURLOPT_PREREQDATA, &listener);
}

CURLcode CurlEasy::perform(const KeepGoing& keepGoing, int pollMs) {
  if (m_handle == nullptr) return CURLE_FAILED_INIT;
  const CurlFunctions* f = curlFunctions();
  // The multi interface lets the caller look at the transfer while it waits,
  // which a plain perform would not.
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(f->multiInit(), f->multiCleanup);
  if (multi == nullptr || f->multiAddHandle(multi.get(), m_handle) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode result = CURLE_OK;
  bool finished = false;
  while (!finished) {
    int running = 0;
    if (f->multiPerform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = f->multiInfoRead(multi.get(), &queued)) {
      if (message->msg != CURLMSG_DONE || message->easy_handle != m_handle) continue;
      result = message->data.result;
      finished = true;
    }
    if (finished) break;
    if (keepGoing && !keepGoing()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (f->multiPoll(multi.get(), nullptr, 0, pollMs, nullptr) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
  }
  f->multiRemoveHandle(multi.get(), m_handle);
  return result;
}

long long CurlEasy::bytesSent() {
  curl_off_t sent = 0;
  if (m_handle != nullptr) curlFunctions()->easyGetinfo(m_handle, CURLINFO_SIZE_UPLOAD_T, &sent);
  return static_cast<long long>(sent);
}

bool CurlEasy::isWebUrl(const std::string& url) {
  const CurlFunctions* f = curlFunctions();
  if (f == nullptr) return false;
  // libcurl reads "http:///x" as the host "x"; a URL with an empty host is no URL.
  const std::size_t authority = url.find("://");
  if (authority == std::string::npos || url.compare(authority + 3, 1, "/") == 0) return false;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(f->url(), f->urlCleanup);
  if (parsed == nullptr || f->urlSet(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool web = false;
  if (f->urlGet(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      f->urlGet(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const std::string s = scheme;
    web = (s == "http" || s == "https") && host[0] != '\0';
  }
  f->free(scheme);
  f->free(host);
  return web;
}

long CurlEasy::responseCode() {
  long code = 0;
  if (m_handle != nullptr) curlFunctions()->easyGetinfo(m_handle, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

}  // namespace quellbo::net
