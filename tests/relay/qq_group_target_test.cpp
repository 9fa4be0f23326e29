#include "relay/qq_group_target.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/fake_services.h"

namespace quellbo::relay {
namespace {

// The target over a client whose in-memory bot answers every action.
class QqGroupTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client.start();
    fake.bot->accept();
    fake.bot->onSend = [this](const std::string& frame) {
      const std::string echo = frame.substr(frame.find("\"echo\":\"") + 8);
      const std::string id = echo.substr(0, echo.find('"'));
      fake.bot->push(botAnswers
                         ? R"({"status":"ok","retcode":0,"echo":")" + id + "\"}"
                         : R"({"status":"failed","retcode":100,"wording":"no such group","echo":")" + id + "\"}");
    };
  }

  std::optional<Delivery> post(const Text& text) {
    std::optional<Delivery> delivery;
    target.post(text, [&](Delivery d) { delivery = d; });
    fake.advance(0);
    return delivery;
  }

  test::FakeServices fake;
  OneBotClient client{{.address = {.url = "ws://127.0.0.1:1", .token = ""}, .groups = {}, .senders = {}}};
  QqGroupTarget target{client, 654321};
  bool botAnswers = true;
};

TEST_F(QqGroupTargetTest, IdNamesTheGroup) { EXPECT_EQ(target.id(), "QQ:654321"); }

TEST_F(QqGroupTargetTest, DeliveredWhenTheBotAnswersOk) {
  const auto delivery = post("【今日爆款】保温杯");
  ASSERT_TRUE(delivery.has_value());
  EXPECT_EQ(delivery->status, DeliveryStatus::Delivered);
  ASSERT_EQ(fake.bot->sent.size(), 1u);
  EXPECT_NE(fake.bot->sent[0].find("\"group_id\":654321"), std::string::npos);
}

TEST_F(QqGroupTargetTest, UnavailableWithTheReasonOtherwise) {
  botAnswers = false;
  const auto refused = post("deal");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, DeliveryStatus::Unavailable);
  EXPECT_NE(refused->detail.find("no such group"), Text::npos) << refused->detail;

  fake.bot->drop("gone");
  const auto disconnected = post("deal");
  ASSERT_TRUE(disconnected.has_value());
  EXPECT_EQ(disconnected->status, DeliveryStatus::Unavailable);
  EXPECT_EQ(disconnected->detail, "机器人未连接");
}

}  // namespace
}  // namespace quellbo::relay
