#include "net/connections.h"

#include <array>
#include <mutex>

#include "net/curl_easy.h"

namespace quellbo::net {

struct Connections::State {
  CURLSH* share = nullptr;
  // libcurl asks for one lock per kind of shared data.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<State*>(user)->locks.at(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<State*>(user)->locks.at(data).unlock(); }
};

Connections::Connections() : m_state(std::make_unique<State>()) {
  const CurlFunctions* f = curlFunctions();
  if (f == nullptr) return;
  CURLSH* share = f->shareInit();
  if (share == nullptr) return;
  const bool ready = f->shareSetopt(share, CURLSHOPT_LOCKFUNC, &State::lock) == CURLSHE_OK &&
                     f->shareSetopt(share, CURLSHOPT_UNLOCKFUNC, &State::unlock) == CURLSHE_OK &&
                     f->shareSetopt(share, CURLSHOPT_USERDATA, m_state.get()) == CURLSHE_OK &&
                     f->shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
                     f->shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
                     f->shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ready) {
    f->shareCleanup(share);
    return;
  }
  m_state->share = share;
}

Connections::~Connections() {
  // The share exists only once libcurl is loaded.
  if (m_state->share != nullptr) curlFunctions()->shareCleanup(m_state->share);
}

void* Connections::share() const { return m_state->share; }

}  // namespace quellbo::net
