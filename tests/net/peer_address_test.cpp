#include "net/peer_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/http_read.h"
#include "net/transfer.h"
#include "tests/support/scripted_server.h"

namespace quellbo::net {
namespace {

using test::httpResponse;
using test::ScriptedServer;

// The address as the system's own parser reads it.
PeerAddress address(const std::string& text) {
  PeerAddress peer;
  if (inet_pton(AF_INET, text.c_str(), peer.bytes.data()) == 1) return peer;
  peer.family = PeerAddress::Family::V6;
  EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), peer.bytes.data()), 1) << text;
  return peer;
}

TEST(IsPublicAddressTest, OnlyUnicastAddressesOfThePublicInternet) {
  struct Case {
    const char* address;
    bool isPublic;
  };
  const Case cases[] = {
      {"8.8.8.8", true},
      {"1.1.1.1", true},
      {"93.184.216.34", true},
      {"223.255.255.255", true},
      {"100.63.255.255", true},  // just below the shared range
      {"100.128.0.0", true},     // just above it
      {"172.15.255.255", true},
      {"172.32.0.0", true},
      {"0.0.0.0", false},
      {"0.1.2.3", false},
      {"127.0.0.1", false},
      {"127.255.255.254", false},
      {"10.0.0.1", false},
      {"10.255.255.255", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"192.168.1.1", false},
      {"169.254.169.254", false},  // the clouds' metadata service
      {"100.64.0.1", false},
      {"100.127.255.255", false},
      {"192.0.0.1", false},
      {"192.0.2.1", false},
      {"198.18.0.1", false},
      {"198.51.100.7", false},
      {"203.0.113.9", false},
      {"224.0.0.1", false},
      {"239.255.255.250", false},
      {"240.0.0.1", false},
      {"255.255.255.255", false},
      {"2001:4860:4860::8888", true},
      {"2606:4700::1111", true},
      {"::ffff:8.8.8.8", true},
      {"64:ff9b::808:808", true},
      {"2002:808:808::1", true},
      {"::", false},
      {"::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.1.2.3", false},
      {"::ffff:192.168.0.1", false},
      {"::ffff:169.254.169.254", false},
      {"::127.0.0.1", false},  // IPv4-compatible, long deprecated
      {"64:ff9b::7f00:1", false},
      {"2002:c0a8:101::1", false},  // 6to4 of 192.168.1.1
      {"fe80::1", false},
      {"febf:ffff::1", false},
      {"fc00::1", false},
      {"fd12:3456:789a::1", false},
      {"ff02::1", false},
      {"2001:db8::1", false},
      {"100::1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPublicAddress(address(c.address)), c.isPublic) << c.address;
}

// The hook is checked with the addresses a test can reach: loopback.
TEST(PublicAddressesOnlyTest, LoopbackIsRefusedByAddressNotByNameAndTheServerNeverSeesAConnection) {
  ScriptedServer server;
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(server.answer("/p", httpResponse("HTTP/1.1 200 OK", "", "picture")));
  const std::string port = std::to_string(server.port());
  for (const std::string& url : {"http://127.0.0.1:" + port + "/p", "http://localhost:" + port + "/p",
                                 "http://[::ffff:127.0.0.1]:" + port + "/p", "http://2130706433:" + port + "/p"}) {
    const HttpAnswer refused = httpGet(url, {}, nullptr, {.publicAddressesOnly = true});
    EXPECT_EQ(refused.error, TransferError::PrivateAddress) << url;
    EXPECT_TRUE(refused.body.empty()) << url;
  }
  EXPECT_EQ(server.connections(), 0);

  // Without the option the same address is fetched.
  const HttpAnswer allowed = httpGet("http://127.0.0.1:" + port + "/p");
  EXPECT_EQ(allowed.error, TransferError::None);
  EXPECT_EQ(std::string(allowed.body.begin(), allowed.body.end()), "picture");
}

// The filter sees the address each hop connects to: a redirect to an
// address it refuses ends the transfer before that connection, even though
// the first hop was allowed. (With isPublicAddress itself a first hop on
// loopback is refused, so this filter allows one port and not the other.)
TEST(PublicAddressesOnlyTest, EveryAddressAfterARedirectIsCheckedToo) {
  ScriptedServer inside;
  ScriptedServer outside;
  ASSERT_TRUE(inside.running());
  ASSERT_TRUE(outside.running());
  ASSERT_TRUE(inside.answer("/admin", httpResponse("HTTP/1.1 200 OK", "", "secret")));
  ASSERT_TRUE(outside.answer(
      "/p", httpResponse("HTTP/1.1 302 Found",
                         "Location: http://localhost:" + std::to_string(inside.port()) + "/admin\r\n", "")));
  std::vector<PeerAddress> tried;
  TransferOptions options;
  options.allowAddress = [&](const PeerAddress& peer) {
    tried.push_back(peer);
    return peer.port == outside.port();
  };
  Transfer transfer;
  ASSERT_EQ(transfer.setUp(outside.baseUrl() + "/p", options), TransferSetting::None);
  const TransferResult result = transfer.run();
  EXPECT_EQ(result.error, TransferError::PrivateAddress);
  EXPECT_EQ(result.body.find("secret"), std::string::npos);
  EXPECT_EQ(outside.requests().size(), 1u);
  EXPECT_EQ(inside.connections(), 0) << "refused before connecting";
  ASSERT_GE(tried.size(), 2u);
  EXPECT_EQ(tried.front().port, outside.port());
  EXPECT_EQ(tried.back().port, inside.port());
  // The second hop's name was resolved and its address checked.
  const PeerAddress& last = tried.back();
  const bool loopback = last.family == PeerAddress::Family::V4
                            ? last.bytes[0] == 127
                            : std::memcmp(last.bytes.data(), address("::1").bytes.data(), 16) == 0;
  EXPECT_TRUE(loopback);
}

}  // namespace
}  // namespace quellbo::net
