// A mixed deal (two Taobao, two JD and one PDD material) converted through
// the three open platforms' stand-in gateways over HTTPS, one gateway per
// host, each answer 20 ms late. The floor is the same signed requests made by
// the curl tool in one run, which keeps one connection per host alive. The
// conversion is measured on its own connections (as `quellbo convert` and the
// window run it) and over one kept-alive set shared by every conversion (as
// the relay runs it); at the end both are reported as ratios to the floor,
// and to the floor less the time curl takes to start.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "convert/conversion.h"
#include "net/connections.h"
#include "net/curl_easy.h"
#include "tests/support/affiliate_gateway.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace quellbo {
namespace {

const Text kDeal =
    "①保温杯 ￥Ab3dEf5hIj7￥\r\n②天猫 https://detail.tmall.com/item.htm?id=623456789012\r\n"
    "③京东 https://u.jd.com/Ab12Cd3\r\n④京东 https://item.jd.com/100012043978.html\r\n"
    "⑤拼多多 https://p.pinduoduo.com/AbCd1234";

struct Gateways {
  test::TempDir folder;
  test::TestCertificates certificates;
  // Taobao, JD and PDD, each on a host (port) of its own.
  std::vector<std::unique_ptr<test::AffiliateGateway>> hosts;

  Gateways() {
    certificates = test::makeTestCertificates(folder.path());
    if (certificates.caFile.empty()) return;
    net::setExtraCaFile(certificates.caFile);
    for (int i = 0; i < 3; ++i) {
      hosts.push_back(std::make_unique<test::AffiliateGateway>(std::vector<std::string>{
          "--cert", certificates.certFile, "--key", certificates.keyFile, "--delay-ms", "20"}));
    }
  }
  bool running() const {
    if (hosts.size() != 3) return false;
    for (const auto& host : hosts)
      if (!host->running()) return false;
    return true;
  }
};

Gateways& gateways() {
  static Gateways g;
  return g;
}

// The made-up accounts the stand-in accepts.
convert::ConversionRequest request(const Gateways& g) {
  convert::ConversionRequest r;
  r.dealText = kDeal;
  r.affiliate.taobao = {"demo-tb-appkey", "demo-tb-secret", "mm_111_222_333", convert::TaobaoOutput::Token};
  r.affiliate.jd = {"demo-jd-appkey", "demo-jd-secret", "4000123456", "3000123456"};
  r.affiliate.pdd = {"demo-pdd-client", "demo-pdd-secret", "1234567_89012345"};
  r.affiliate.gateways = {g.hosts[0]->baseUrl() + "/router/rest", g.hosts[1]->baseUrl() + "/routerjson",
                          g.hosts[2]->baseUrl() + "/api/router"};
  return r;
}

// Argument 1: every conversion uses one kept-alive set of connections.
void BM_MixedDealConversion(benchmark::State& state) {
  Gateways& g = gateways();
  if (!g.running()) return state.SkipWithError("no HTTPS gateways (is the openssl tool there?)");
  const net::Connections connections;
  convert::ConversionRequest r = request(g);
  if (state.range(0) != 0) r.connections = &connections;
  convert::Outcome outcome = convert::Outcome::Failed;
  for (auto _ : state) {
    const convert::ConversionResult result = convert::convertDeal(r);
    outcome = result.outcome;
    benchmark::DoNotOptimize(result.text);
  }
  if (outcome != convert::Outcome::Converted) state.SkipWithError("the mixed deal did not convert");
}

std::string formEncoded(const nlohmann::json& params) {
  static const char* hex = "0123456789ABCDEF";
  std::string body;
  for (const auto& [name, value] : params.items()) {
    if (!body.empty()) body += '&';
    for (const std::string& part : {name, std::string("="), value.get<std::string>()}) {
      if (part == "=") {
        body += part;
        continue;
      }
      for (const unsigned char c : part) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
          body += static_cast<char>(c);
        } else {
          body += '%';
          body += hex[c >> 4];
          body += hex[c & 15];
        }
      }
    }
  }
  return body;
}

// The curl command that makes the requests of one conversion, in its order,
// each host's requests on one kept-alive connection: the requests are taken
// from what the gateways saw of one conversion.
std::vector<std::string> curlCommand(const Gateways& g) {
  std::vector<std::size_t> before;
  for (const auto& host : g.hosts) before.push_back(nlohmann::json::parse(host->requestsJson()).size());
  if (convert::convertDeal(request(g)).outcome != convert::Outcome::Converted) return {};
  std::vector<std::string> args = {"curl", "-s"};
  for (std::size_t h = 0; h < g.hosts.size(); ++h) {
    const nlohmann::json seen = nlohmann::json::parse(g.hosts[h]->requestsJson());
    for (std::size_t i = before[h]; i < seen.size(); ++i) {
      if (args.size() > 2) args.push_back("--next");
      args.insert(args.end(), {"--cacert", g.certificates.caFile, "-o", "/dev/null", "-w",
                               "%{http_code} %{num_connects}\\n", "--data-binary", formEncoded(seen[i]["params"]),
                               g.hosts[h]->baseUrl() + seen[i]["path"].get<std::string>()});
    }
  }
  return args;
}

void BM_MixedDealCurl(benchmark::State& state) {
  Gateways& g = gateways();
  if (!g.running()) return state.SkipWithError("no HTTPS gateways (is the openssl tool there?)");
  const std::vector<std::string> command = curlCommand(g);
  if (command.empty()) return state.SkipWithError("the mixed deal did not convert");
  test::Finished run;
  for (auto _ : state) {
    run = test::runToEnd(command);
    benchmark::DoNotOptimize(run.out);
  }
  if (run.status != 0) return state.SkipWithError("curl failed");
  // Each line: the status of one request and whether it opened a connection.
  int requests = 0;
  int connects = 0;
  for (std::size_t at = 0; at < run.out.size();) {
    const auto end = run.out.find('\n', at);
    const std::string line = run.out.substr(at, end - at);
    if (line.rfind("200 ", 0) != 0) return state.SkipWithError("a request was not answered 200");
    ++requests;
    connects += std::atoi(line.c_str() + 4);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  state.counters["requests"] = requests;
  state.counters["connections"] = connects;
}

// The curl tool started for nothing: what the floor spends before its first request.
void BM_CurlStart(benchmark::State& state) {
  Gateways& g = gateways();
  if (!g.running()) return state.SkipWithError("no HTTPS gateways (is the openssl tool there?)");
  const std::vector<std::string> command = {"curl", "-s",        "--cacert",        g.certificates.caFile,
                                            "-o",   "/dev/null", "file:///dev/null"};
  for (auto _ : state) benchmark::DoNotOptimize(test::runToEnd(command).status);
}

BENCHMARK(BM_CurlStart)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_MixedDealCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_MixedDealConversion)
    ->ArgName("shared")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// The conversion against the floor: curl making the same requests, with
// and without curl's own start.
void printRatios(const bench::RatioReporter& times) {
  const auto floor = times.time("BM_MixedDealCurl");
  if (!floor || *floor <= 0) return;
  const auto start = times.time("BM_CurlStart");
  for (const auto& [name, label] :
       std::map<std::string, const char*>{{"BM_MixedDealConversion/shared:0", "own connections"},
                                          {"BM_MixedDealConversion/shared:1", "kept-alive connections"}}) {
    const auto time = times.time(name);
    if (!time) continue;
    std::printf("mixed deal over HTTPS, %s / curl (goal <= 1.1): %.3f\n", label, *time / *floor);
    if (start && *floor > *start)
      std::printf("mixed deal over HTTPS, %s / curl without its start: %.3f\n", label, *time / (*floor - *start));
  }
}

}  // namespace
}  // namespace quellbo

int main(int argc, char** argv) { return quellbo::bench::runWithRatios(argc, argv, quellbo::printRatios); }
