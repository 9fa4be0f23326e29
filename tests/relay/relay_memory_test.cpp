// The memory one deal of nine 10 MiB pictures takes on its way from the
// queue to a target, as the kernel counts this process's resident pages. A
// process of its own: nothing else has moved its peak.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "convert/request_signing.h"
#include "relay/picture_fetch.h"
#include "relay/relay_engine.h"
#include "tests/support/fake_services.h"
#include "tests/support/temp_dir.h"

namespace quellbo::relay {
namespace {

constexpr std::int64_t kMiB = 1 << 20;
constexpr int kPictures = 9;
constexpr std::int64_t kDealBytes = kPictures * static_cast<std::int64_t>(kMaxPictureBytes);

// A line of /proc/self/status, such as VmRSS, in bytes; -1 when not there.
std::int64_t statusBytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stoll(line.substr(name.size() + 1)) * 1024;
  }
  return -1;
}

// From now on VmHWM is the peak of what follows.
bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// Takes a deal's pictures as a bot's frame would, encoded together, and
// keeps them until it answers a little later.
class FrameTarget : public Target {
 public:
  explicit FrameTarget(platform::Timers& timers) : m_timers(timers) {}
  Text id() const override { return "QQ:1"; }
  void post(const DealPost& deal, std::function<void(Delivery)> done) override {
    const std::string scheme = "base64://";
    std::size_t size = 0;
    for (const Picture& picture : deal.pictures) size += scheme.size() + (picture.bytes.size() + 2) / 3 * 4;
    auto frame = std::make_shared<std::string>();
    frame->reserve(size);
    for (const Picture& picture : deal.pictures) {
      pictureBytes.push_back(static_cast<std::int64_t>(picture.bytes.size()));
      *frame += scheme;
      *frame += convert::base64Encoded(picture.bytes).value_or("");
    }
    frameBytes = static_cast<std::int64_t>(frame->size());
    m_timers.startTimer(100, [frame, done = std::move(done)]() mutable {
      frame.reset();
      done({.status = DeliveryStatus::Delivered, .detail = {}});
    });
  }

  std::vector<std::int64_t> pictureBytes;
  std::int64_t frameBytes = 0;

 private:
  platform::Timers& m_timers;
};

TEST(RelayMemory, ADealOfNineLargePicturesPeaksBelowThreeTimesItsBytesAndGivesTheMemoryBack) {
  test::TempDir dir;
  test::FakeServices fake;
  RelayStore store;
  ASSERT_TRUE(store.open(dir.fileText("relay.db")));
  FrameTarget target(fake);
  IncomingDeal deal{.source = "OneBot", .sourceGroup = "8888", .sender = "111", .messageKey = {}, .text = "好价"};
  for (int i = 1; i <= kPictures; ++i) deal.pictureUrls.push_back("http://q/" + std::to_string(i) + ".jpg");
  const std::int64_t dealId = store.addDeal(deal, 1).dealId;
  const std::int64_t own = statusBytes("VmRSS");
  ASSERT_GT(own, 0);

  // The pictures as their fetch hands them over, stored.
  {
    std::vector<PictureOutcome> outcomes;
    for (int i = 1; i <= kPictures; ++i) {
      std::string bytes(kMaxPictureBytes, static_cast<char>('a' + i));
      bytes.replace(0, 4, "\xFF\xD8\xFF\xE0");
      outcomes.push_back({.position = i, .fetched = true, .bytes = std::move(bytes), .failure = {}});
    }
    ASSERT_TRUE(store.recordPictures(dealId, outcomes));
  }
  const std::int64_t storedPeak = statusBytes("VmHWM");
  const bool peakReset = resetPeak();

  RelayEngine engine(
      {.store = &store,
       .targets = {&target},
       .convert = [](const Text& text) { return convert::outcomeOf(convert::Outcome::Converted, text); },
       .settings = {.sendIntervalSeconds = 0, .duplicateMinutes = 30, .whenUnsupported = WhenUnsupported::PostOriginal},
       .wallClock = {},
       .onLog = {},
       .timers = &fake,
       .clock = &fake});
  engine.start();
  fake.advance(1000);
  ASSERT_EQ(target.pictureBytes, std::vector<std::int64_t>(kPictures, kMaxPictureBytes));
  EXPECT_GT(target.frameBytes, kDealBytes * 4 / 3);
  EXPECT_FALSE(store.nextOwed(target.id())) << "delivered";
  const std::int64_t postedPeak = statusBytes("VmHWM");
  const std::int64_t after = statusBytes("VmRSS");

  std::printf("own %lld MiB; peak while storing %lld MiB, while posting %lld MiB%s; after %lld MiB (deal %lld MiB)\n",
              static_cast<long long>(own / kMiB), static_cast<long long>(storedPeak / kMiB),
              static_cast<long long>(postedPeak / kMiB), peakReset ? "" : " (peak not reset)",
              static_cast<long long>(after / kMiB), static_cast<long long>(kDealBytes / kMiB));
  EXPECT_LT(postedPeak - own, 3 * kDealBytes) << "the deal's bytes, their frame, and no more than one copy besides";
  EXPECT_LT(after - own, 16 * kMiB) << "given back after the post";
}

}  // namespace
}  // namespace quellbo::relay
