#include "platform/services.h"

#include <gtest/gtest.h>

#include "tests/support/fake_services.h"

namespace quellbo::platform {
namespace {

TEST(ServicesTest, MessagesShowTheirContentWhateverItsType) {
  test::FakeServices fake;
  showMessage("即将打开浏览器");  // a literal is a text, not a boolean
  showMessage(Text("文字"));
  showMessage(true);
  showMessage(false);
  showMessage(-7LL);
  showMessage(static_cast<const char*>(nullptr));
  EXPECT_EQ(fake.messages, (std::vector<Text>{"即将打开浏览器", "文字", "真", "假", "-7", ""}));
}

TEST(ServicesTest, TimersRunOnceInTheirOrderUnlessCancelled) {
  test::FakeServices fake;
  std::vector<int> ran;
  services().startTimer(300, [&] { ran.push_back(300); });
  const TimerId cancelled = services().startTimer(100, [&] { ran.push_back(100); });
  services().startTimer(200, [&] {
    ran.push_back(200);
    // A timer started by a task falls due within the same advance.
    services().startTimer(50, [&] { ran.push_back(250); });
  });
  services().cancelTimer(cancelled);
  fake.advance(299);
  EXPECT_EQ(ran, (std::vector<int>{200, 250}));
  fake.advance(1);
  fake.advance(1000);
  EXPECT_EQ(ran, (std::vector<int>{200, 250, 300}));
}

}  // namespace
}  // namespace quellbo::platform
