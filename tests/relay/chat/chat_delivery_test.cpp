#include "relay/chat/chat_delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>

#include "relay/chat/chat_window_target.h"
#include "relay/relay_engine.h"
#include "tests/support/fake_relay_services.h"
#include "tests/support/temp_dir.h"

namespace quellbo::relay {

// Failures name the result by its number, not its bytes.
void PrintTo(ChatDeliveryResult result, std::ostream* out) {
  *out << "ChatDeliveryResult " << static_cast<int>(result);
}

namespace {

using Log = std::vector<std::string>;

TEST(ChatDeliveryTest, PastesAndSendsIntoTheWindowTitledAsTheGroup) {
  for (const Text& text : {Text("好物推荐 ￥Ab3dEf5hIj7￥"), Text("")}) {
    test::FakeRelayServices fake;
    fake.desktopWindows = {{"别的窗口", {0, 0}}, {"发单群", {300, 40}}};
    fake.clipboard = "earlier";
    const relay::Point start = fake.cursor;
    EXPECT_EQ(deliverToChat(fake.desktop(), fake, text, "发单群"), ChatDeliveryResult::Delivered);
    EXPECT_EQ(fake.desktopLog, (Log{"raise 2", "click left at 428,625", "clipboard " + text, "keys Control+V",
                                    "clipboard cleared", "keydown Return to 2"}));
    EXPECT_EQ(fake.cursor, start);
    EXPECT_EQ(fake.clipboard, "");
  }
}

TEST(ChatDeliveryTest, AMinimizedWindowShowsForThePasteAndGoesBackAfter) {
  test::FakeRelayServices fake;
  fake.desktopWindows = {{"发单群", {300, 40}, true}};
  EXPECT_EQ(deliverToChat(fake.desktop(), fake, "好物", "发单群"), ChatDeliveryResult::Delivered);
  EXPECT_EQ(fake.desktopLog, (Log{"restore 1", "raise 1", "click left at 428,625", "clipboard 好物", "keys Control+V",
                                  "clipboard cleared", "keydown Return to 1", "minimize 1"}));
  EXPECT_TRUE(fake.desktopWindows[0].minimized);
}

// Each way a post falls short: what is done to the desktop, and that no
// Return follows (a Return would send whatever the box holds).
TEST(ChatDeliveryTest, APostThatFallsShortSaysWhyAndSendsNoReturn) {
  struct Case {
    const char* why;
    std::function<void(test::FakeRelayServices&)> setUp;
    ChatDeliveryResult expected;
    Log log;
    Text clipboard;
  };
  const Case cases[] = {
      {"no window with the title",
       [](test::FakeRelayServices& f) { f.desktopWindows[0].title = "另一个群"; },
       ChatDeliveryResult::NoWindow,
       {},
       "untouched"},
      {"no desktop",
       [](test::FakeRelayServices& f) { f.hasDesktop = false; },
       ChatDeliveryResult::NoDesktop,
       {},
       "untouched"},
      {"no input synthesis",
       [](test::FakeRelayServices& f) { f.inputSynthesis = false; },
       ChatDeliveryResult::NoInputSynthesis,
       {"raise 1"},
       "untouched"},
      {"the window does not fetch the paste",
       [](test::FakeRelayServices& f) { f.desktopWindows[0].fetchesPaste = false; },
       ChatDeliveryResult::PasteNotFetched,
       {"raise 1", "click left at 428,625", "clipboard 好物", "keys Control+V", "clipboard cleared"},
       ""},
      {"minimized, and it does not fetch",
       [](test::FakeRelayServices& f) {
         f.desktopWindows[0].fetchesPaste = false;
         f.desktopWindows[0].minimized = true;
       },
       ChatDeliveryResult::PasteNotFetched,
       {"restore 1", "raise 1", "click left at 428,625", "clipboard 好物", "keys Control+V", "clipboard cleared",
        "minimize 1"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    test::FakeRelayServices fake;
    fake.desktopWindows = {{"发单群", {300, 40}}};
    fake.clipboard = "untouched";
    const relay::Point start = fake.cursor;
    c.setUp(fake);
    EXPECT_EQ(deliverToChat(fake.desktop(), fake, "好物", "发单群"), c.expected);
    EXPECT_EQ(fake.desktopLog, c.log);
    EXPECT_EQ(fake.clipboard, c.clipboard);
    EXPECT_EQ(fake.cursor, start);
  }
}

// Pictures go first, each put on the clipboard, pasted and fetched in turn,
// then the text, then one Return; after a paste the window did not fetch
// nothing more is pasted and no Return is sent.
TEST(ChatDeliveryTest, PicturesArePastedOneByOneBeforeTheText) {
  const Picture png{"\x89PNG\r\n\x1a\n-first"};
  const Picture jpeg{"\xFF\xD8\xFF\xE0-second"};
  const Picture broken{"<html>not a picture</html>"};
  struct Case {
    const char* why;
    std::vector<Picture> pictures;
    bool fetchesImages;
    ChatDeliveryResult expected;
    Log log;
    std::vector<std::string> images;
  };
  const Case cases[] = {
      {"no pictures",
       {},
       true,
       ChatDeliveryResult::Delivered,
       {"raise 1", "click left at 428,625", "clipboard 好物", "keys Control+V", "clipboard cleared",
        "keydown Return to 1"},
       {}},
      {"two pictures",
       {png, jpeg},
       true,
       ChatDeliveryResult::Delivered,
       {"raise 1", "click left at 428,625", "clipboard image 1", "keys Control+V", "clipboard cleared",
        "clipboard image 2", "keys Control+V", "clipboard cleared", "clipboard 好物", "keys Control+V",
        "clipboard cleared", "keydown Return to 1"},
       {png.bytes, jpeg.bytes}},
      {"the window does not fetch a picture",
       {png, jpeg},
       false,
       ChatDeliveryResult::PasteNotFetched,
       {"raise 1", "click left at 428,625", "clipboard image 1", "keys Control+V", "clipboard cleared"},
       {png.bytes}},
      {"a picture that does not decode is left out",
       {broken, jpeg},
       true,
       ChatDeliveryResult::DeliveredSkippingPictures,
       {"raise 1", "click left at 428,625", "clipboard image undecodable", "clipboard image 1", "keys Control+V",
        "clipboard cleared", "clipboard 好物", "keys Control+V", "clipboard cleared", "keydown Return to 1"},
       {jpeg.bytes}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    test::FakeRelayServices fake;
    fake.desktopWindows = {{"发单群", {300, 40}}};
    fake.desktopWindows[0].fetchesImages = c.fetchesImages;
    EXPECT_EQ(deliverToChat(fake.desktop(), fake, "好物", "发单群", c.pictures), c.expected);
    EXPECT_EQ(fake.desktopLog, c.log);
    EXPECT_EQ(fake.clipboardImages, c.images);
    EXPECT_FALSE(fake.clipboardHoldsImage);
    EXPECT_EQ(fake.clipboard, "");
  }
}

// The target hands the deal's pictures on; a post less a broken picture has
// gone out, and says what it left out.
TEST(ChatDeliveryTest, TheTargetPostsTheDealsPictures) {
  struct Case {
    const char* why;
    std::vector<Picture> pictures;
    std::vector<std::string> images;
    Text detail;
  };
  const Picture gif{"GIF89a-frames"};
  const Picture webp{std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)};
  const Case cases[] = {
      {"both pictures", {gif, webp}, {gif.bytes, webp.bytes}, ""},
      {"one broken", {Picture{"GIF"}, webp}, {webp.bytes}, kPicturesLeftOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    test::FakeRelayServices fake;
    fake.desktopWindows = {{"发单群", {300, 40}}};
    ChatWindowTarget target([&fake] { return fake.desktop(); }, fake, "发单群");
    std::vector<Delivery> deliveries;
    target.post({.text = "好物", .pictures = c.pictures}, [&deliveries](Delivery d) { deliveries.push_back(d); });
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].status, DeliveryStatus::Delivered);
    EXPECT_EQ(deliveries[0].detail, c.detail);
    EXPECT_EQ(fake.clipboardImages, c.images);
    EXPECT_EQ(std::count(fake.desktopLog.begin(), fake.desktopLog.end(), "keydown Return to 1"), 1);
  }
}

TEST(ChatDeliveryTest, EachResultHasItsOwnWordsNamingTheWindow) {
  const ChatDeliveryResult results[] = {
      ChatDeliveryResult::Delivered,        ChatDeliveryResult::DeliveredSkippingPictures,
      ChatDeliveryResult::NoDesktop,        ChatDeliveryResult::NoWindow,
      ChatDeliveryResult::NoInputSynthesis, ChatDeliveryResult::PasteNotFetched,
      ChatDeliveryResult::ReturnNotSent};
  std::set<Text> seen;
  for (ChatDeliveryResult r : results) {
    const Text words = chatDeliveryWords(r, "发单群");
    EXPECT_NE(words.find("窗口“发单群”"), Text::npos) << words;
    EXPECT_TRUE(seen.insert(words).second) << words;
  }
  EXPECT_EQ(chatDeliveryWords(ChatDeliveryResult::NoWindow, "发单群"), "找不到窗口“发单群”");
}

// The chat window as a relay target: anything short of a fetched paste and a
// Return leaves the deal owed with its cause, and it goes out, once, as soon
// as the cause is gone.
TEST(ChatDeliveryTest, ADealNotPastedIsKeptAndRetriedUntilTheWindowTakesIt) {
  struct Case {
    const char* why;
    std::function<void(test::FakeRelayServices&, bool)> cause;  // true: in place
    Text detail;
  };
  const Case cases[] = {
      {"the window does not fetch the paste",
       [](test::FakeRelayServices& f, bool on) { f.desktopWindows[0].fetchesPaste = !on; },
       "窗口“发单群”没有取走粘贴的内容，未发送"},
      {"no input synthesis", [](test::FakeRelayServices& f, bool on) { f.inputSynthesis = !on; },
       "无法模拟鼠标和键盘（缺少 XTest），无法发到窗口“发单群”"},
      {"no desktop", [](test::FakeRelayServices& f, bool on) { f.hasDesktop = !on; },
       "没有可操作的桌面（无图形界面），无法发到窗口“发单群”"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    test::TempDir dir;
    test::FakeRelayServices fake;
    fake.desktopWindows = {{"发单群", {300, 40}}};
    RelayStore store;
    ASSERT_TRUE(store.open(dir.fileText("relay.db")));
    ChatWindowTarget target([&fake] { return fake.desktop(); }, fake, "发单群");
    std::vector<LogEntry> logged;
    RelayEngine engine(
        {.store = &store,
         .targets = {&target},
         .convert = [](const Text& text) { return convert::outcomeOf(convert::Outcome::Converted, text); },
         .settings = {.sendIntervalSeconds = 0, .duplicateMinutes = 30},
         .wallClock = {},
         .onLog = [&logged](const LogEntry& e) { logged.push_back(e); },
         .timers = &fake,
         .clock = &fake});
    const auto rows = [&logged](const Text& what) {
      return std::count_if(logged.begin(), logged.end(),
                           [&](const LogEntry& e) { return e.what.find(what) != Text::npos; });
    };
    const auto returns = [&fake] {
      return std::count(fake.desktopLog.begin(), fake.desktopLog.end(), "keydown Return to 1");
    };

    c.cause(fake, true);
    engine.start();
    ASSERT_EQ(engine
                  .accept({.source = "OneBot",
                           .sourceGroup = "8888",
                           .sender = "111",
                           .messageKey = "1",
                           .text = "好物￥Ab3dEf5hIj7￥"})
                  .outcome,
              AcceptOutcome::Accepted);
    fake.advance(0);
    fake.advance(RelayEngine::kUnavailableRetryMs * 2);
    EXPECT_EQ(returns(), 0);
    EXPECT_EQ(rows("已发送"), 0);
    EXPECT_EQ(rows("目标不可用：" + c.detail + "；稍后重试"), 1) << "logged once, however often it is tried";
    EXPECT_TRUE(store.nextOwed("微信:发单群").has_value()) << "still owed";

    c.cause(fake, false);
    fake.advance(RelayEngine::kUnavailableRetryMs);
    EXPECT_EQ(returns(), 1);
    EXPECT_EQ(rows("已发送"), 1);
    fake.advance(RelayEngine::kUnavailableRetryMs * 3);
    EXPECT_EQ(returns(), 1) << "delivered once";
    EXPECT_EQ(rows("已发送"), 1);
    EXPECT_FALSE(store.nextOwed("微信:发单群").has_value());
    EXPECT_TRUE(fake.clipboard.empty());
  }
}

TEST(ChatDeliveryTest, ClickActionsAtAClientPoint) {
  using relay::MouseAction;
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
    test::FakeRelayServices fake;
    fake.desktopWindows = {{"w", {100, 200}}};
    fake.cursor = {5, 6};
    clickInWindow(*fake.desktop(), 1, 10, 20, c.action);
    EXPECT_EQ(fake.desktopLog, c.expected);
    EXPECT_EQ(fake.cursor, (relay::Point{5, 6}));
  }
  test::FakeRelayServices fake;
  fake.cursor = {7, 8};
  clickInWindow(*fake.desktop(), 0);
  EXPECT_EQ(fake.desktopLog, Log{"click left at 7,8"}) << "omitted coordinates take the cursor's";
}

}  // namespace
}  // namespace quellbo::relay
