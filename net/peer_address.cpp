#include "net/peer_address.h"

namespace quellbo::net {

namespace {

struct Range {
  std::uint32_t base;
  int bits;
};

// Not on the public internet, by their registries.
constexpr Range kNotPublicV4[] = {
    {0x00000000, 8},   // "this network", 0.0.0.0
    {0x0A000000, 8},   // private
    {0x64400000, 10},  // shared, carrier-grade NAT
    {0x7F000000, 8},   // loopback
    {0xA9FE0000, 16},  // link-local
    {0xAC100000, 12},  // private
    {0xC0000000, 24},  // protocol assignments
    {0xC0000200, 24},  // documentation
    {0xC0A80000, 16},  // private
    {0xC6120000, 15},  // benchmarking
    {0xC6336400, 24},  // documentation
    {0xCB007100, 24},  // documentation
    {0xE0000000, 4},   // multicast
    {0xF0000000, 4},   // reserved, broadcast
};

bool isPublicV4(const std::uint8_t* a) {
  const std::uint32_t value =
      (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | std::uint32_t{a[3]};
  for (const Range& range : kNotPublicV4) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - range.bits);
    if ((value & mask) == range.base) return false;
  }
  return true;
}

bool startsWith(const std::array<std::uint8_t, 16>& bytes, std::initializer_list<std::uint8_t> prefix) {
  std::size_t i = 0;
  for (const std::uint8_t b : prefix) {
    if (bytes[i++] != b) return false;
  }
  return true;
}

bool isPublicV6(const std::array<std::uint8_t, 16>& a) {
  // Mapped (::ffff:a.b.c.d) and NAT64 (64:ff9b::a.b.c.d) reach the IPv4
  // address they carry; so does 6to4 (2002:aabb:ccdd::).
  if (startsWith(a, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}) ||
      startsWith(a, {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0})) {
    return isPublicV4(a.data() + 12);
  }
  if (startsWith(a, {0x20, 0x02})) return isPublicV4(a.data() + 2);
  // Only global unicast (2000::/3) is public; loopback, the unspecified
  // address, link-local, unique-local and multicast lie outside it.
  if ((a[0] & 0xE0) != 0x20) return false;
  return !startsWith(a, {0x20, 0x01, 0x0D, 0xB8});  // documentation
}

}  // namespace

bool isPublicAddress(const PeerAddress& address) {
  return address.family == PeerAddress::Family::V4 ? isPublicV4(address.bytes.data()) : isPublicV6(address.bytes);
}

}  // namespace quellbo::net
