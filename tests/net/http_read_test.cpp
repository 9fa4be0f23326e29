#include "net/http_read.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/scripted_server.h"

namespace quellbo::net {
namespace {

using test::httpResponse;
using test::ScriptedServer;

// A port on 127.0.0.1 that nothing listens on: a scripted server's once it
// has gone.
int closedPort() {
  ScriptedServer gone;
  return gone.port();
}

TEST(HttpGetTest, EachAnswerOrFailureWithWhatCameOfIt) {
  ScriptedServer server;
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(server.answer("/ok", httpResponse("HTTP/1.1 200 OK", "", "{\"a\":1}")));
  ASSERT_TRUE(server.answer("/error", httpResponse("HTTP/1.1 500 Internal Server Error", "", "busy")));
  ASSERT_TRUE(server.answer("/moved", httpResponse("HTTP/1.1 302 Found", "Location: /ok\r\n", "")));
  ASSERT_TRUE(server.route(
      "/cut", {ScriptedServer::send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab"), ScriptedServer::reset()}));
  const std::string base = server.baseUrl();
  struct Case {
    std::string url;
    TransferError error;
    long status;
    std::string body;
  };
  const Case cases[] = {
      {base + "/ok", TransferError::None, 200, "{\"a\":1}"},
      {base + "/error", TransferError::None, 500, "busy"},
      {base + "/moved", TransferError::None, 200, "{\"a\":1}"},
      {base + "/cut", TransferError::ConnectionLost, 0, ""},
      {"http://127.0.0.1:" + std::to_string(closedPort()) + "/x", TransferError::CannotConnect, 0, ""},
      {"ftp://127.0.0.1/x", TransferError::BadAddress, 0, ""},
      {"http:///nohost", TransferError::BadAddress, 0, ""},
  };
  for (const auto& c : cases) {
    const HttpAnswer answer = httpGet(c.url);
    EXPECT_EQ(answer.error, c.error) << c.url;
    EXPECT_EQ(answer.status, c.status) << c.url;
    EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), c.body) << c.url;
    EXPECT_EQ(httpReadFile(c.url), answer.body) << c.url;
  }
}

TEST(HttpGetTest, ProxiesNamedInTheEnvironmentAreNotUsed) {
  ScriptedServer server;
  ASSERT_TRUE(server.answer("/direct", httpResponse("HTTP/1.1 200 OK", "", "direct")));
  const std::string proxy = "http://127.0.0.1:" + std::to_string(closedPort());
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"}) setenv(name, proxy.c_str(), 1);
  const HttpAnswer answer = httpGet(server.baseUrl() + "/direct");
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"}) unsetenv(name);
  EXPECT_EQ(answer.error, TransferError::None);
  EXPECT_EQ(answer.status, 200);
}

TEST(HttpGetTest, TheHookRunsWhileTheAnswerIsAwaitedAndCanAbandonIt) {
  ScriptedServer server;
  ASSERT_TRUE(server.route(
      "/slow", {ScriptedServer::sleep(300), ScriptedServer::send(httpResponse("HTTP/1.1 200 OK", "", "late"))}));
  ASSERT_TRUE(server.route("/mute", {ScriptedServer::hang()}));
  int calls = 0;
  const HttpAnswer slow = httpGet(server.baseUrl() + "/slow", [&] { return ++calls > 0; });
  EXPECT_EQ(std::string(slow.body.begin(), slow.body.end()), "late");
  EXPECT_GE(calls, 5) << "called again and again during the 300 ms wait";

  const HttpAnswer mute = httpGet(server.baseUrl() + "/mute", [&] { return --calls > 0; });
  EXPECT_EQ(mute.error, TransferError::Abandoned);
}

}  // namespace
}  // namespace quellbo::net
