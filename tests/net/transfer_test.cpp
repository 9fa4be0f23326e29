#include "net/transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net/connections.h"
#include "net/curl_easy.h"
#include "net/http_read.h"
#include "net/web_request.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace quellbo::net {
namespace {

using test::closedPort;
using test::httpResponse;
using test::ScriptedServer;

std::string okHead(std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

TransferResult runTransfer(const std::string& url, const TransferOptions& options) {
  Transfer transfer;
  if (transfer.setUp(url, options) != TransferSetting::None) return {};
  return transfer.run();
}

// The core on its own: how far each exchange got and why it ended.
TEST(TransferTest, EachExchangeEndsWithItsErrorAndStage) {
  ScriptedServer server;
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(server.answer("/ok", httpResponse("HTTP/1.1 200 OK", "", "fine")));
  ASSERT_TRUE(server.route("/exact", {ScriptedServer::send(okHead(1000)), ScriptedServer::fill(1000)}));
  ASSERT_TRUE(server.route("/over", {ScriptedServer::send(okHead(1001)), ScriptedServer::fill(1001)}));
  ASSERT_TRUE(server.route("/cut", {ScriptedServer::send(okHead(100) + "ab"), ScriptedServer::reset()}));
  ASSERT_TRUE(server.route("/silent", {ScriptedServer::hang()}));
  ASSERT_TRUE(
      server.answer("/loop", httpResponse("HTTP/1.1 302 Found", "Location: /loop\r\nConnection: close\r\n", "")));
  const std::string base = server.baseUrl();
  struct Case {
    std::string path;
    std::size_t maxBodyBytes;
    int stallTimeoutMs;
    TransferError error;
    TransferStage stage;
    long status;
  };
  const Case cases[] = {
      {"/ok", kMaxBodyBytes, 0, TransferError::None, TransferStage::Reading, 200},
      // The cap is the call's own: up to it the body is taken, past it refused.
      {"/exact", 1000, 0, TransferError::None, TransferStage::Reading, 200},
      {"/over", 1000, 0, TransferError::TooLarge, TransferStage::Reading, 200},
      {"/cut", kMaxBodyBytes, 0, TransferError::ConnectionLost, TransferStage::Reading, 200},
      // A request that sits unanswered ends by the stall time-out, not by the caller.
      {"/silent", kMaxBodyBytes, 300, TransferError::TimedOut, TransferStage::Awaiting, 0},
      // A redirect that cannot be followed leaves the answer still awaited;
      // a loop is told apart from a connection that broke.
      {"/loop", kMaxBodyBytes, 0, TransferError::Redirects, TransferStage::Awaiting, 302},
  };
  for (const Case& c : cases) {
    TransferOptions options;
    options.maxBodyBytes = c.maxBodyBytes;
    options.stallTimeoutMs = c.stallTimeoutMs;
    const TransferResult result = runTransfer(base + c.path, options);
    EXPECT_EQ(result.error, c.error) << c.path;
    EXPECT_EQ(result.stage, c.stage) << c.path;
    EXPECT_EQ(result.status, c.status) << c.path;
    EXPECT_LE(result.body.size(), c.maxBodyBytes) << c.path;
  }
  TransferOptions small;
  small.maxBodyBytes = 1000;
  EXPECT_EQ(runTransfer(base + "/exact", small).body, std::string(1000, 'x'));
  EXPECT_EQ(runTransfer(base + "/cut", {}).body, "ab") << "what arrived is kept";
}

TEST(TransferTest, OnlyWebAddressesWithAHostAreSetUp) {
  struct Case {
    std::string url;
    TransferSetting setting;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1/x", TransferSetting::None}, {"https://example.invalid/", TransferSetting::None},
      {"ftp://127.0.0.1/x", TransferSetting::Address}, {"http:///nohost", TransferSetting::Address},
      {"not a url", TransferSetting::Address},         {"", TransferSetting::Address},
  };
  for (const Case& c : cases) {
    Transfer transfer;
    EXPECT_EQ(transfer.setUp(c.url, {}), c.setting) << c.url;
  }
}

// The same answers through both callers of the core: httpGet reports the
// core's error as it is, WebRequest as its numbered status text.
TEST(TransferTest, HttpGetAndWebRequestReportTheSameFailureEachInItsWay) {
  ScriptedServer server;
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(server.route("/huge",
                           {ScriptedServer::send(okHead(kMaxBodyBytes + 1)), ScriptedServer::fill(kMaxBodyBytes + 1)}));
  ASSERT_TRUE(server.route("/cut", {ScriptedServer::send(okHead(100) + "ab"), ScriptedServer::reset()}));
  ASSERT_TRUE(server.answer("/away", httpResponse("HTTP/1.1 302 Found", "Location: ftp://127.0.0.1/x\r\n", "")));
  ASSERT_TRUE(
      server.answer("/loop", httpResponse("HTTP/1.1 302 Found", "Location: /loop\r\nConnection: close\r\n", "")));
  const std::string base = server.baseUrl();
  struct Case {
    std::string url;
    TransferError error;
    const char* status;
    bool bodyKept;  // WebRequest goes on with the body as far as it came
  };
  const Case cases[] = {
      {base + "/huge", TransferError::TooLarge, "713 读取数据失败!", true},
      {base + "/cut", TransferError::ConnectionLost, "713 读取数据失败!", true},
      {base + "/away", TransferError::BadAddress, "712 服务器未响应!", false},
      {base + "/loop", TransferError::Redirects, "712 服务器未响应!", false},
      {"http://127.0.0.1:" + std::to_string(closedPort()) + "/x", TransferError::CannotConnect, "711 发送请求失败!",
       false},
      {"ftp://127.0.0.1/x", TransferError::BadAddress, "701 解析URL地址失败!", false},
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = httpGet(c.url);
    EXPECT_EQ(answer.error, c.error) << c.url;
    EXPECT_TRUE(answer.body.empty()) << c.url;

    WebRequestParams params;
    params.url = c.url;
    WebRequestInOut io;
    const Text text = WebRequest(params, io);
    EXPECT_EQ(io.status, c.status) << c.url;
    EXPECT_EQ(!io.responseBytes.empty(), c.bodyKept) << c.url;
    EXPECT_LE(io.responseBytes.size(), kMaxBodyBytes) << c.url;
    EXPECT_EQ(text.size(), io.responseBytes.size()) << c.url;
  }
}

// The extra CA bundle of the settings is the user's file: when it cannot be
// read, that is what is wrong, not the server's certificate.
TEST(TransferTest, AnUnreadableExtraCaFileIsToldApartFromAnUntrustedServer) {
  test::TempDir folder;
  const test::TestCertificates certificates = test::makeTestCertificates(folder.path());
  ASSERT_FALSE(certificates.caFile.empty());
  ScriptedServer server(certificates.certFile, certificates.keyFile);
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(server.route("*", {ScriptedServer::send(httpResponse("HTTP/1.1 200 OK", "", "fine"))}));
  const std::string url = server.baseUrl() + "/x";
  struct Case {
    std::string caFile;
    TransferError error;
  };
  const Case cases[] = {
      {certificates.caFile, TransferError::None},
      {folder.file("missing-ca.pem"), TransferError::CaFile},
      {"", TransferError::Certificate},
  };
  for (const Case& c : cases) {
    setExtraCaFile(c.caFile);
    EXPECT_EQ(runTransfer(url, {}).error, c.error) << c.caFile;
  }
  setExtraCaFile("");
}

// Requests on several threads at once, all naming one Connections: each has
// a cache to itself while it runs, and the caches keep their connections for
// the requests after.
TEST(TransferTest, ConcurrentRequestsShareConnectionsEachWithACacheOfItsOwn) {
  ScriptedServer server;
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(
      server.route("*", {ScriptedServer::sleep(300), ScriptedServer::send(httpResponse("HTTP/1.1 200 OK", "", "fine")),
                         ScriptedServer::keep()}));
  const Connections connections;
  TransferOptions options;
  options.connections = &connections;
  const std::string url = server.baseUrl() + "/x";
  for (int round = 0; round < 2; ++round) {
    std::vector<std::thread> threads;
    std::vector<TransferResult> results(4);
    for (std::size_t k = 0; k < results.size(); ++k) {
      threads.emplace_back([&, k] { results[k] = runTransfer(url, options); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const TransferResult& r : results) {
      EXPECT_EQ(r.error, TransferError::None);
      EXPECT_EQ(r.body, "fine");
    }
  }
  EXPECT_EQ(connections.cacheCount(), 4);
  EXPECT_EQ(server.connections(), 4) << "the second round reused the first round's connections";
}

}  // namespace
}  // namespace quellbo::net
