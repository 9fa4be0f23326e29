// A whole Taobao conversion against the stand-in services over loopback,
// next to the same three requests made with plain libcurl: the difference is
// the program's own work on top of the round trips. The argument is how long
// the stand-in waits before each answer, in ms; at the end the conversion's
// time is reported as a ratio to the plain requests' at each wait.
//
// Over HTTPS the same road is measured as the relay runs it: every
// conversion on connections of its own (one handshake per conversion), or all
// of them over one kept-alive set (no handshake after the first), next to the
// three requests each on a new connection, as every call opened one before
// connections were kept alive.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "convert/conversion.h"
#include "net/connections.h"
#include "net/curl_easy.h"
#include "tests/support/scripted_server.h"
#include "tests/support/standin_server.h"
#include "tests/support/temp_dir.h"

namespace quellbo {
namespace {

const Text kDeal = "【今日爆款】保温杯 券后19.9元\r\n复制这段话￥Ab3dEf5hIj7￥打开手机淘宝";

// One stand-in per answer delay.
test::StandinServer& server(long delayMs) {
  static std::map<long, std::unique_ptr<test::StandinServer>> servers;
  auto& s = servers[delayMs];
  if (!s) s = std::make_unique<test::StandinServer>(std::vector<std::string>{"--delay-ms", std::to_string(delayMs)});
  return *s;
}

// The stand-in over HTTPS, its certificate trusted by every request of this run.
test::StandinServer& tlsServer() {
  static const test::TempDir folder;
  static const test::TestCertificates certificates = [] {
    test::TestCertificates made = test::makeTestCertificates(folder.path());
    net::setExtraCaFile(made.caFile);
    return made;
  }();
  static test::StandinServer s(
      std::vector<std::string>{"--cert", certificates.certFile, "--key", certificates.keyFile});
  return s;
}

void convertLoop(benchmark::State& state, const std::string& base, const net::Connections* connections) {
  convert::ConversionRequest request;
  request.dealText = kDeal;
  request.taobao = {"demo-appkey", "123456", "mm_1_2_3"};
  request.tokenStyle = {"%e6%9c%ac", ""};
  request.addresses = {base, base};
  request.connections = connections;
  convert::Outcome outcome = convert::Outcome::Failed;
  for (auto _ : state) {
    const convert::ConversionResult result = convert::convertDeal(request);
    outcome = result.outcome;
    benchmark::DoNotOptimize(result.text);
  }
  if (outcome != convert::Outcome::Converted) state.SkipWithError("the conversion did not reach the service");
}

void BM_TaobaoConversion(benchmark::State& state) { convertLoop(state, server(state.range(0)).baseUrl(), nullptr); }

// Argument 1: the conversions share one set of kept-alive connections.
void BM_HttpsTaobaoConversion(benchmark::State& state) {
  test::StandinServer& s = tlsServer();
  if (!s.running()) return state.SkipWithError("no HTTPS stand-in (is the openssl tool there?)");
  const net::Connections connections;
  convertLoop(state, s.baseUrl(), state.range(0) != 0 ? &connections : nullptr);
}

std::string get(const std::string& url) {
  net::CurlEasy curl;
  std::string body;
  curl.set(CURLOPT_URL, url.c_str());
  curl.verifyPeers();
  curl.collectBody(body, 1u << 20);
  curl.perform();
  return body;
}

void threePlainRequests(benchmark::State& state, const std::string& base) {
  // The three URLs the conversion above sends, built once.
  const std::string deal =
      "%E3%80%90%E4%BB%8A%E6%97%A5%E7%88%86%E6%AC%BE%E3%80%91%E4%BF%9D%E6%B8%A9%E6%9D%AF%20%E5%88%B8"
      "%E5%90%8E19.9%E5%85%83%0D%0A%E5%A4%8D%E5%88%B6%E8%BF%99%E6%AE%B5%E8%AF%9D%EF%BF%A5Ab3dEf5hIj7"
      "%EF%BF%A5%E6%89%93%E5%BC%80%E6%89%8B%E6%9C%BA%E6%B7%98%E5%AE%9D";
  const std::string step1 =
      base + "/api/open_shangpin_id.ashx?appkey=demo-appkey&sid=123456&content=" + deal + "&type=1";
  const std::string step2 = base +
                            "/api/open_gaoyongzhuanlian.ashx?appkey=demo-appkey&sid=123456&pid=mm_1_2_3&num_iid="
                            "612345678901&me=&relation_id=&signurl=3";
  const std::string step3 = base +
                            "/api/open_tkl_create.ashx?appkey=demo-appkey&sid=123456&text=%e6%9c%ac&url=https://"
                            "s.click.taobao.com/t?e=612345678901&pid=mm_1_2_3&logo=&signurl=0";
  for (auto _ : state) {
    benchmark::DoNotOptimize(get(step1));
    benchmark::DoNotOptimize(get(step2));
    benchmark::DoNotOptimize(get(step3));
  }
}

void BM_ThreePlainRequests(benchmark::State& state) { threePlainRequests(state, server(state.range(0)).baseUrl()); }

// Each request on a new connection with its own handshake.
void BM_HttpsThreeNewConnections(benchmark::State& state) {
  test::StandinServer& s = tlsServer();
  if (!s.running()) return state.SkipWithError("no HTTPS stand-in (is the openssl tool there?)");
  threePlainRequests(state, s.baseUrl());
}

BENCHMARK(BM_ThreePlainRequests)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_TaobaoConversion)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_HttpsThreeNewConnections)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_HttpsTaobaoConversion)
    ->ArgName("shared")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// Each conversion against the plain requests it makes, and the HTTPS road
// with and without kept-alive connections.
void printRatios(const bench::RatioReporter& times) {
  const std::string conversion = "BM_TaobaoConversion";
  for (const auto& [name, time] : times.times()) {
    if (name.rfind(conversion, 0) != 0) continue;
    const std::string suffix = name.substr(conversion.size());
    times.printRatio(("conversion / three plain requests, " + suffix.substr(1)).c_str(), name,
                     "BM_ThreePlainRequests" + suffix);
  }
  times.printRatio("HTTPS conversion, own connections / three requests on new connections",
                   "BM_HttpsTaobaoConversion/shared:0", "BM_HttpsThreeNewConnections");
  times.printRatio("HTTPS conversion, kept-alive connections / own connections", "BM_HttpsTaobaoConversion/shared:1",
                   "BM_HttpsTaobaoConversion/shared:0");
  times.printRatio("HTTPS conversion, kept-alive connections / three requests on new connections",
                   "BM_HttpsTaobaoConversion/shared:1", "BM_HttpsThreeNewConnections");
}

}  // namespace
}  // namespace quellbo

int main(int argc, char** argv) { return quellbo::bench::runWithRatios(argc, argv, quellbo::printRatios); }
