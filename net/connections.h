#pragma once

#include <memory>

namespace quellbo::net {

// Connections, DNS answers and TLS sessions kept alive between the requests
// that name this object, so that the calls of one conversion, or of a relay
// that runs for hours, open one connection per host instead of one per call.
// Requests may use it from several threads; it must outlive them.
class Connections {
 public:
  Connections();
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // The libcurl share handle; nullptr when libcurl cannot be loaded, and then
  // requests simply open their own connections.
  void* share() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace quellbo::net
