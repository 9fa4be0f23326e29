// How long a deal waits: a mixed deal of six materials (two Taobao, two JD,
// two PDD) through the open platforms' stand-in gateway, every answer 200 ms
// late, against a deal of one material, which waits for one answer. The
// calls of a deal run together, so the six should wait about as long as the
// one (goal: at most 1.5 times).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "bench/ratio_reporter.h"
#include "convert/conversion.h"
#include "net/connections.h"
#include "tests/support/affiliate_gateway.h"

namespace quellbo {
namespace {

const Text kSixMaterials =
    "①保温杯 ￥Ab3dEf5hIj7￥\r\n②天猫 https://detail.tmall.com/item.htm?id=623456789012\r\n"
    "③京东 https://u.jd.com/Ab12Cd3\r\n④京东 https://item.jd.com/100012043978.html\r\n"
    "⑤拼多多 https://p.pinduoduo.com/AbCd1234\r\n⑥拼多多 https://mobile.yangkeduo.com/goods.html?goods_id=345678901234";
const Text kOneMaterial = "③京东 https://u.jd.com/Ab12Cd3";

test::AffiliateGateway& gateway() {
  static test::AffiliateGateway g({"--delay-ms", "200"});
  return g;
}

void convertLoop(benchmark::State& state, const Text& deal) {
  if (!gateway().running()) return state.SkipWithError("the stand-in gateway did not start");
  // As the relay converts: one kept-alive set of connections for every deal.
  const net::Connections connections;
  convert::ConversionRequest r;
  r.dealText = deal;
  r.affiliate = gateway().accounts();
  r.connections = &connections;
  convert::Outcome outcome = convert::Outcome::Failed;
  for (auto _ : state) {
    const convert::ConversionResult result = convert::convertDeal(r);
    outcome = result.outcome;
    benchmark::DoNotOptimize(result.text);
  }
  if (outcome != convert::Outcome::Converted) state.SkipWithError("the deal did not convert");
}

void BM_DealOfOneMaterial(benchmark::State& state) { convertLoop(state, kOneMaterial); }
void BM_DealOfSixMaterials(benchmark::State& state) { convertLoop(state, kSixMaterials); }

BENCHMARK(BM_DealOfOneMaterial)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DealOfSixMaterials)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void printRatios(const bench::RatioReporter& times) {
  times.printRatio("a deal of six materials, 200 ms per answer / a deal of one (goal <= 1.5)", "BM_DealOfSixMaterials",
                   "BM_DealOfOneMaterial");
}

}  // namespace
}  // namespace quellbo

int main(int argc, char** argv) { return quellbo::bench::runWithRatios(argc, argv, quellbo::printRatios); }
