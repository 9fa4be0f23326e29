#include "relay/chat_delivery.h"

#include <gtest/gtest.h>

#include "tests/support/fake_services.h"

namespace quellbo::relay {
namespace {

using Log = std::vector<std::string>;

TEST(ChatDeliveryTest, PastesAndSendsIntoTheWindowTitledAsTheGroup) {
  for (const Text& text : {Text("好物推荐 ￥Ab3dEf5hIj7￥"), Text("")}) {
    test::FakeServices fake;
    fake.desktopWindows = {{"别的窗口", {0, 0}}, {"发单群", {300, 40}}};
    fake.clipboard = "earlier";
    const platform::Point start = fake.cursor;
    EXPECT_EQ(deliverToChat(text, "发单群"), 2u);
    EXPECT_EQ(fake.desktopLog, (Log{"raise 2", "click left at 428,625", "clipboard " + text, "keys Control+V",
                                    "clipboard cleared", "keydown Return to 2"}));
    EXPECT_EQ(fake.cursor, start);
    EXPECT_EQ(fake.clipboard, "");
  }
}

TEST(ChatDeliveryTest, AMinimizedWindowShowsForThePasteAndGoesBackAfter) {
  test::FakeServices fake;
  fake.desktopWindows = {{"发单群", {300, 40}, true}};
  EXPECT_EQ(deliverToChat("好物", "发单群"), 1u);
  EXPECT_EQ(fake.desktopLog, (Log{"restore 1", "raise 1", "click left at 428,625", "clipboard 好物", "keys Control+V",
                                  "clipboard cleared", "keydown Return to 1", "minimize 1"}));
  EXPECT_TRUE(fake.desktopWindows[0].minimized);
}

TEST(ChatDeliveryTest, NoWindowWithTheTitleMeansNoDelivery) {
  test::FakeServices fake;
  fake.desktopWindows = {{"发单群", {0, 0}}};
  fake.clipboard = "untouched";
  EXPECT_EQ(deliverToChat("text", "另一个群"), 0u);
  EXPECT_TRUE(fake.desktopLog.empty());
  EXPECT_EQ(fake.clipboard, "untouched");
}

TEST(ChatDeliveryTest, ClickActionsAtAClientPoint) {
  using platform::MouseAction;
  struct Case {
    MouseAction action;
    Log expected;
  };
  const Case cases[] = {
      {MouseAction::LeftClick, {"click left at 110,220"}},
      {MouseAction::RightClick, {"click right at 110,220"}},
      {MouseAction::LeftPress, {"click press at 110,220"}},
  };
  for (const auto& c : cases) {
    test::FakeServices fake;
    fake.desktopWindows = {{"w", {100, 200}}};
    fake.cursor = {5, 6};
    clickInWindow(1, 10, 20, c.action);
    EXPECT_EQ(fake.desktopLog, c.expected);
    EXPECT_EQ(fake.cursor, (platform::Point{5, 6}));
  }
  test::FakeServices fake;
  fake.cursor = {7, 8};
  clickInWindow(0);
  EXPECT_EQ(fake.desktopLog, Log{"click left at 7,8"}) << "omitted coordinates take the cursor's";
}

}  // namespace
}  // namespace quellbo::relay
