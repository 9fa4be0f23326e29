#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace quellbo::net {

// An address a transfer is about to connect to.
struct PeerAddress {
  enum class Family { V4, V6 };
  Family family = Family::V4;
  std::array<std::uint8_t, 16> bytes{};  // in network order; V4 uses the first four
  std::uint16_t port = 0;
};

// Whether a transfer may connect to the address.
using AddressFilter = std::function<bool(const PeerAddress&)>;

// Whether the address is a unicast one on the public internet: not
// loopback, private, shared (carrier-grade NAT), link-local, unique-local,
// multicast, documentation or reserved; an IPv6 address that carries an
// IPv4 one (mapped, NAT64, 6to4) is judged by the IPv4 address.
bool isPublicAddress(const PeerAddress& address);

}  // namespace quellbo::net
