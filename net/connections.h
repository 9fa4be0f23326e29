#pragma once

#include <memory>
#include <string>

namespace quellbo::net {

// Connections, DNS answers and TLS sessions kept alive between the requests
// that name this object, so that the calls of one conversion, or of a relay
// that runs for hours, open one connection per host and concurrent call
// instead of one per call. Requests may use it from several threads at once:
// libcurl does not support one connection cache in use by concurrent threads,
// so the object keeps several, and a request has one to itself while it runs.
// It must outlive the requests.
class Connections {
  struct Cache;

 public:
  Connections();
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // One cache, the holder's alone until the lease ends.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    ~Lease();
    // The libcurl share handle; nullptr when libcurl cannot be loaded or
    // every cache is in use, and then the request opens its own connection.
    void* share() const;

   private:
    friend class Connections;
    Lease(const Connections* owner, Cache* cache) : m_owner(owner), m_cache(cache) {}
    const Connections* m_owner;
    Cache* m_cache;
  };

  // A cache for a request to host, preferably one that last served it.
  Lease lease(const std::string& host) const;
  // How many caches exist; each holds the kept-alive connections of the
  // requests that leased it.
  int cacheCount() const;

 private:
  struct State;
  void release(Cache* cache) const;
  std::unique_ptr<State> m_state;
};

}  // namespace quellbo::net
