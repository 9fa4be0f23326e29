// Deals through the relay engine to a target that posts at once, no pause
// between posts: with the conversion served by the stand-in service over
// loopback, and with an instant conversion, which leaves the engine's own
// work alone: its three commits per deal (the deal before accept returns,
// its conversion, its post, each with its log row), what it asks the
// database between them, and the hand-over of each conversion to its worker
// thread and back. A deal without pictures asks nothing about pictures.
#include <benchmark/benchmark.h>

#include "convert/conversion.h"
#include "platform/text.h"
#include "relay/relay_engine.h"
#include "tests/support/fake_services.h"
#include "tests/support/standin_server.h"
#include "tests/support/temp_dir.h"

namespace quellbo {
namespace {

const Text kDeal = "【今日爆款】保温杯 券后19.9元\r\n复制这段话￥Ab3dEf5hIj7￥打开手机淘宝";

class InstantTarget : public relay::Target {
 public:
  Text id() const override { return "QQ:1"; }
  void post(const relay::DealPost& deal, std::function<void(relay::Delivery)> done) override {
    ++posts;
    converted += deal.text.find("Ab3dEf5hIj7") == Text::npos ? 1 : 0;
    done({.status = relay::DeliveryStatus::Delivered, .detail = {}});
  }
  std::int64_t posts = 0;
  std::int64_t converted = 0;
};

void runDeals(benchmark::State& state, const relay::Converter& convert) {
  test::FakeServices fake;
  test::TempDir dir;
  relay::RelayStore store;
  if (!store.open(dir.fileText("relay.db"))) {
    state.SkipWithError("the relay database did not open");
    return;
  }
  InstantTarget target;
  relay::RelayEngine engine({.store = &store,
                             .targets = {&target},
                             .convert = convert,
                             .settings = {.sendIntervalSeconds = 0,
                                          .duplicateMinutes = 30,
                                          .whenUnsupported = relay::WhenUnsupported::PostOriginal},
                             .wallClock = {},
                             .onLog = {},
                             .timers = &fake,
                             .clock = &fake});
  engine.start();
  std::int64_t deals = 0;
  for (auto _ : state) {
    engine.accept({.source = "OneBot",
                   .sourceGroup = "8888",
                   .sender = "111",
                   .messageKey = "8888:" + platform::toText(static_cast<long long>(++deals)),
                   .text = "第" + platform::toText(static_cast<long long>(deals)) + "件" + kDeal});
    fake.advance(0);
  }
  if (target.posts != deals) state.SkipWithError("not every deal was posted");
  if (target.converted != deals) state.SkipWithError("not every deal was converted");
  state.SetItemsProcessed(deals);
}

void BM_RelayWithStandinConversion(benchmark::State& state) {
  static test::StandinServer server;
  const convert::ConversionRequest base{
      .dealText = {},
      .taobao = {.appkey = "demo-appkey", .sid = "123456", .pid = "mm_1_2_3"},
      .tokenStyle = {.text = "%e6%9c%ac", .logo = {}},
      .jdCookie = {},
      .addresses = {.conversionApi = Text(server.baseUrl()), .jdConverter = Text(server.baseUrl())}};
  runDeals(state, [&](const Text& text) {
    convert::ConversionRequest request = base;
    request.dealText = text;
    return convert::convertDeal(request);
  });
}

void BM_RelayWithInstantConversion(benchmark::State& state) {
  runDeals(state, [](const Text& text) {
    return convert::outcomeOf(convert::Outcome::Converted, platform::replaceText(text, "Ab3dEf5hIj7", "Zz9yXw8vUt6"));
  });
}

BENCHMARK(BM_RelayWithStandinConversion)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_RelayWithInstantConversion)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

}  // namespace
}  // namespace quellbo
