#include "net/http_read.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net/curl_easy.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace quellbo::net {
namespace {

using test::closedPort;
using test::httpResponse;
using test::ScriptedServer;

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

TEST(HttpPostTest, TheBodyGoesOutWithItsTypeAndLength) {
  ScriptedServer server;
  ASSERT_TRUE(server.answer("/router", httpResponse("HTTP/1.1 200 OK", "", "{}")));
  const std::string form = "a=1&b=%E4%B8%AD";
  const HttpAnswer answer =
      httpPost(server.baseUrl() + "/router", {.bytes = Bytes(form.begin(), form.end()), .contentType = "text/x"});
  EXPECT_EQ(answer.status, 200);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("POST /router HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_NE(requests[0].find("\r\nContent-Type: text/x\r\n"), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("\r\nContent-Length: 15\r\n"), std::string::npos) << requests[0];
  EXPECT_EQ(requests[0].substr(requests[0].size() - form.size()), form);
}

// Each call over plain HTTP and over HTTPS: with a connection cache the
// calls share one connection, without one each opens its own.
TEST(ConnectionsTest, RequestsThatShareACacheShareOneConnection) {
  test::TempDir folder;
  const test::TestCertificates certificates = test::makeTestCertificates(folder.path());
  ASSERT_FALSE(certificates.caFile.empty());
  setExtraCaFile(certificates.caFile);
  for (const bool tls : {false, true}) {
    for (const bool shared : {false, true}) {
      SCOPED_TRACE(std::string(tls ? "https" : "http") + (shared ? ", shared" : ", own connections"));
      ScriptedServer server = tls ? ScriptedServer(certificates.certFile, certificates.keyFile) : ScriptedServer();
      ASSERT_TRUE(
          server.route("*", {ScriptedServer::send(httpResponse("HTTP/1.1 200 OK", "", "ok")), ScriptedServer::keep()}));
      const Connections connections;
      const Connections* cache = shared ? &connections : nullptr;
      EXPECT_EQ(httpGet(server.baseUrl() + "/a", {}, cache).status, 200);
      EXPECT_EQ(httpPost(server.baseUrl() + "/b", {}, {}, cache).status, 200);
      EXPECT_EQ(httpGet(server.baseUrl() + "/c", {}, cache).status, 200);
      EXPECT_EQ(server.connections(), shared ? 1 : 3);
    }
  }
  setExtraCaFile("");
}

}  // namespace
}  // namespace quellbo::net
