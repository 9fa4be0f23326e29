#include "net/connections.h"

#include <array>
#include <mutex>
#include <vector>

#include "net/curl_easy.h"

namespace quellbo::net {

namespace {

// Far above the concurrent calls of a conversion (a few per gateway); a
// request finding every cache in use opens a connection of its own.
constexpr std::size_t kMaxCaches = 32;

}  // namespace

struct Connections::Cache {
  CURLSH* share = nullptr;
  std::string host;  // of the request that last leased it
  bool busy = false;
  // libcurl asks for one lock per kind of shared data; the lease keeps the
  // cache to one request at a time, and the locks order the memory between
  // the threads that lease it one after another.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Cache*>(user)->locks.at(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Cache*>(user)->locks.at(data).unlock(); }

  // A share of connections, DNS answers and TLS sessions; false when libcurl
  // is missing or refuses one of them.
  bool open() {
    const CurlFunctions* f = curlFunctions();
    if (f == nullptr) return false;
    CURLSH* made = f->shareInit();
    if (made == nullptr) return false;
    const bool ready = f->shareSetopt(made, CURLSHOPT_LOCKFUNC, &Cache::lock) == CURLSHE_OK &&
                       f->shareSetopt(made, CURLSHOPT_UNLOCKFUNC, &Cache::unlock) == CURLSHE_OK &&
                       f->shareSetopt(made, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
                       f->shareSetopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
                       f->shareSetopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
                       f->shareSetopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!ready) {
      f->shareCleanup(made);
      return false;
    }
    share = made;
    return true;
  }

  ~Cache() {
    // A share exists only once libcurl is loaded.
    if (share != nullptr) curlFunctions()->shareCleanup(share);
  }
};

struct Connections::State {
  std::mutex mutex;
  std::vector<std::unique_ptr<Cache>> caches;
};

Connections::Connections() : m_state(std::make_unique<State>()) {}

Connections::~Connections() = default;

Connections::Lease Connections::lease(const std::string& host) const {
  const std::lock_guard<std::mutex> guard(m_state->mutex);
  auto& caches = m_state->caches;
  Cache* chosen = nullptr;
  // One that served this host holds its connection; an unused one is next,
  // then a new one, and only then one that served another host.
  for (const auto& cache : caches) {
    if (!cache->busy && cache->host == host) chosen = cache.get();
  }
  for (const auto& cache : caches) {
    if (chosen == nullptr && !cache->busy && cache->host.empty()) chosen = cache.get();
  }
  if (chosen == nullptr && caches.size() < kMaxCaches) {
    auto made = std::make_unique<Cache>();
    if (!made->open()) return Lease(this, nullptr);
    chosen = made.get();
    caches.push_back(std::move(made));
  }
  for (const auto& cache : caches) {
    if (chosen == nullptr && !cache->busy) chosen = cache.get();
  }
  if (chosen == nullptr) return Lease(this, nullptr);
  chosen->busy = true;
  chosen->host = host;
  return Lease(this, chosen);
}

int Connections::cacheCount() const {
  const std::lock_guard<std::mutex> guard(m_state->mutex);
  return static_cast<int>(m_state->caches.size());
}

void Connections::release(Cache* cache) const {
  const std::lock_guard<std::mutex> guard(m_state->mutex);
  cache->busy = false;
}

Connections::Lease::Lease(Lease&& other) noexcept : m_owner(other.m_owner), m_cache(other.m_cache) {
  other.m_cache = nullptr;
}

Connections::Lease::~Lease() {
  if (m_cache != nullptr) m_owner->release(m_cache);
}

void* Connections::Lease::share() const { return m_cache != nullptr ? m_cache->share : nullptr; }

}  // namespace quellbo::net
