// Plays a relay that dies mid-way: runs the engine on the database named by
// the first argument, accepts the deals given after it, and starts posting
// the first to a target that never answers, having converted them all. It
// says so on its standard output, then waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encodings.h"
#include "relay/relay_engine.h"
#include "tests/support/fake_services.h"

namespace {

using namespace quellbo;

class SilentTarget : public relay::Target {
 public:
  Text id() const override { return "微信:发单群"; }
  void post(const relay::DealPost& deal, std::function<void(relay::Delivery)>) override {
    std::printf("posting %s\n", deal.text.c_str());
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  test::FakeServices fake;
  relay::RelayStore store;
  if (!store.open(platform::fromUtf8(argv[1]))) return 3;
  SilentTarget target;
  relay::RelayEngine engine({.store = &store,
                             .targets = {&target},
                             .convert =
                                 [](const Text& text) {
                                   return convert::outcomeOf(convert::Outcome::Converted,
                                                             platform::replaceText(text, "OLD", "NEW"));
                                 },
                             // The stand-in's pictures are on the loopback address.
                             .settings = {.pictureFetch = {.allowPrivateHosts = true}},
                             .wallClock = {},
                             .onLog = {},
                             .timers = &fake,
                             .clock = &fake});
  engine.start();
  std::vector<std::string> pictures;
  for (int i = 2; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("http")) {
      pictures.emplace_back(argv[i]);
      continue;
    }
    const auto accepted = engine.accept({.source = "OneBot",
                                         .sourceGroup = "8888",
                                         .sender = "111",
                                         .messageKey = {},
                                         .text = argv[i],
                                         .pictureUrls = pictures});
    if (accepted.outcome != relay::AcceptOutcome::Accepted) return 4;
  }
  std::printf("accepted\n");
  std::fflush(stdout);
  fake.advance(0);
  std::printf("waiting\n");
  std::fflush(stdout);
  for (;;) pause();
}
