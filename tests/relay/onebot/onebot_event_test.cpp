#include "relay/onebot/onebot_event.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "convert/request_signing.h"
#include "platform/encodings.h"

namespace quellbo::relay {
namespace {

using nlohmann::json;

// String literals compile to GB18030; frames are UTF-8.
std::string u8s(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// A group message event as a bot pushes it, with message in either form.
std::string groupEvent(const json& message, const json& extra = json::object()) {
  json event = {{"time", 1700000000},
                {"self_id", 42},
                {"post_type", "message"},
                {"message_type", "group"},
                {"sub_type", "normal"},
                {"message_id", 5001},
                {"group_id", 100},
                {"user_id", 7},
                {"message", message},
                {"raw_message", "ignored"},
                {"font", 0},
                {"sender", {{"user_id", 7}, {"nickname", "bob"}}}};
  event.update(extra);
  return event.dump();
}

struct TextCase {
  const char* name;
  json message;
  Text text;
};

class GroupMessageText : public ::testing::TestWithParam<TextCase> {};

TEST_P(GroupMessageText, KeepsOnlyTheTextOfEitherForm) {
  const auto message = parseGroupMessage(groupEvent(GetParam().message));
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->text, GetParam().text);
  EXPECT_EQ(message->groupId, 100);
  EXPECT_EQ(message->userId, 7);
  EXPECT_EQ(message->messageId, "5001");
  EXPECT_EQ(message->nickname, "bob");
}

json segment(const char* type, json data) { return {{"type", type}, {"data", std::move(data)}}; }

INSTANTIATE_TEST_SUITE_P(
    Forms, GroupMessageText,
    ::testing::Values(
        TextCase{"SegmentsJoinedInOrder",
                 json::array(
                     {segment("reply", {{"id", "9"}}), segment("text", {{"text", u8s(u8"【今日爆款】保温杯 ")}}),
                      segment("at", {{"qq", "7"}}), segment("image", {{"file", "a.jpg"}}),
                      segment("text", {{"text", u8s(u8"券后19.9元 ￥Ab3dEf5hIj7￥")}}), segment("face", {{"id", "1"}}),
                      segment("record", {{"file", "a.amr"}}), segment("video", {{"file", "a.mp4"}}),
                      segment("file", {{"file", "a.zip"}}), segment("forward", {{"id", "f"}}),
                      segment("json", {{"data", "{}"}}), segment("xml", {{"data", "<a/>"}}),
                      segment("dice", {{"result", "3"}}), segment("text", {{"text", u8s(u8" 复制打开淘宝")}})}),
                 "【今日爆款】保温杯 券后19.9元 ￥Ab3dEf5hIj7￥ 复制打开淘宝"},
        TextCase{"MalformedSegmentsSkipped",
                 json::array({1,
                              "x",
                              json::object(),
                              segment("text", {{"text", 5}}),
                              {{"type", "text"}},
                              segment("text", {{"text", "ok"}})}),
                 "ok"},
        TextCase{"OnlyPictures", json::array({segment("image", {{"file", "a.jpg"}})}), ""},
        TextCase{"CqCodesRemovedAndDecoded",
                 u8s(u8"[CQ:reply,id=9]【今日爆款】[CQ:image,file=a.jpg,url=https://x/?a=1&amp;b=2]保温杯 &#91;券&#93;"
                     u8"&#44; A&amp;B[CQ:face,id=1]"),
                 "【今日爆款】保温杯 [券], A&B"},
        TextCase{"PlainString", "just text", "just text"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseGroupMessage, CarriesTheDealPicturesInOrder) {
  const auto message = parseGroupMessage(groupEvent(json::array(
      {segment("image", {{"file", "a.jpg"}, {"url", "http://127.0.0.1/a.jpg"}}), segment("text", {{"text", "deal"}}),
       segment("image", {{"file", "s.gif"}, {"url", "http://127.0.0.1/s.gif"}, {"sub_type", 1}}),
       segment("image", {{"file", "b.png"}, {"url", "http://127.0.0.1/b.png"}})})));
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->text, "deal");
  EXPECT_EQ(message->pictureUrls, (std::vector<std::string>{"http://127.0.0.1/a.jpg", "http://127.0.0.1/b.png"}));
}

TEST(ParseGroupMessage, TakesIdsAsNumbersOrNumericStrings) {
  const auto message = parseGroupMessage(
      groupEvent("hi", {{"group_id", "100"}, {"user_id", "7"}, {"message_id", -2147483000}, {"sender", {}}}));
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->groupId, 100);
  EXPECT_EQ(message->userId, 7);
  EXPECT_EQ(message->messageId, "-2147483000");
  EXPECT_EQ(message->nickname, "");
}

struct IgnoredCase {
  const char* name;
  std::string frame;
};

class IgnoredFrame : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(IgnoredFrame, GivesNothing) { EXPECT_FALSE(parseGroupMessage(GetParam().frame).has_value()); }

std::string overOneMiB() {
  std::string padding(kMaxBotFrameBytes, 'x');
  return groupEvent("hi", {{"padding", padding}});
}

INSTANTIATE_TEST_SUITE_P(
    Frames, IgnoredFrame,
    ::testing::Values(
        IgnoredCase{
            "Lifecycle",
            R"({"time":1,"self_id":42,"post_type":"meta_event","meta_event_type":"lifecycle","sub_type":"connect"})"},
        IgnoredCase{
            "Heartbeat",
            R"({"time":1,"self_id":42,"post_type":"meta_event","meta_event_type":"heartbeat","interval":5000,"status":{}})"},
        IgnoredCase{"Notice", R"({"post_type":"notice","notice_type":"group_increase","group_id":100,"user_id":7})"},
        IgnoredCase{"Request", R"({"post_type":"request","request_type":"friend","user_id":7,"comment":"hi"})"},
        IgnoredCase{"Private", groupEvent("hi", {{"message_type", "private"}})},
        IgnoredCase{"OwnPost", groupEvent("hi", {{"post_type", "message_sent"}})},
        IgnoredCase{"UnknownPostType", groupEvent("hi", {{"post_type", "something_new"}})},
        IgnoredCase{"ActionAnswer", R"({"status":"ok","retcode":0,"data":{"message_id":1},"echo":"quellbo-1"})"},
        IgnoredCase{"NoGroup",
                    R"({"post_type":"message","message_type":"group","message_id":1,"user_id":7,"message":"x"})"},
        IgnoredCase{"GroupAsObject", groupEvent("hi", {{"group_id", {{"id", 100}}}})},
        IgnoredCase{"GroupNotNumeric", groupEvent("hi", {{"group_id", "100a"}})},
        IgnoredCase{"GroupEmptyString", groupEvent("hi", {{"group_id", ""}})},
        IgnoredCase{"GroupFraction", groupEvent("hi", {{"group_id", 100.5}})},
        IgnoredCase{"GroupTooBig", groupEvent("hi", {{"group_id", 18446744073709551615u}})},
        IgnoredCase{"UserAsBool", groupEvent("hi", {{"user_id", true}})},
        IgnoredCase{"NoMessageId",
                    R"({"post_type":"message","message_type":"group","group_id":100,"user_id":7,"message":"x"})"},
        IgnoredCase{"MessageAsNumber", groupEvent(12)}, IgnoredCase{"MessageAsObject", groupEvent({{"type", "text"}})},
        IgnoredCase{"PostTypeAsNumber", groupEvent("hi", {{"post_type", 1}})},
        IgnoredCase{"Malformed", R"({"post_type":"message","message_type":"group",)"},
        IgnoredCase{"TrailingGarbage", groupEvent("hi") + "x"},
        IgnoredCase{"InvalidUtf8",
                    "{\"post_type\":\"message\",\"message_type\":\"group\",\"group_id\":100,"
                    "\"user_id\":7,\"message_id\":1,\"message\":\"\xff\xfe\"}"},
        IgnoredCase{"Empty", ""}, IgnoredCase{"Array", "[1,2,3]"}, IgnoredCase{"Null", "null"},
        IgnoredCase{"OverOneMiB", overOneMiB()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseGroupMessage, OneMiBIsStillRead) {
  std::string frame = groupEvent("hi", {{"padding", ""}});
  frame.insert(frame.size() - 1, std::string(kMaxBotFrameBytes - frame.size(), ' '));
  ASSERT_EQ(frame.size(), kMaxBotFrameBytes);
  EXPECT_TRUE(parseGroupMessage(frame).has_value());
}

TEST(ReadBotFrame, AnyStringOrWholeNumberIsAMessageKeyAndAnythingElseIsSaidWhy) {
  struct Case {
    json id;
    Text key;  // empty: not taken
  };
  const Case cases[] = {
      {5001, "5001"},
      {"abc", "abc"},
      {"H6oYlHh+63gAAXkXCGrChWSDAE0B", "H6oYlHh+63gAAXkXCGrChWSDAE0B"},
      {u8s(u8"消息一"), "消息一"},
      {7.0, "7"},
      {-3.0, "-3"},
      {7.5, ""},
      {1e300, ""},
      {"", ""},
      {true, ""},
      {json::object(), ""},
      {json::array({1}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.dump());
    const BotFrame frame = readBotFrame(groupEvent("hi", {{"message_id", c.id}}));
    EXPECT_EQ(frame.message.groupId, 100);
    EXPECT_EQ(frame.message.userId, 7);
    EXPECT_EQ(frame.message.nickname, "bob");
    if (!c.key.empty()) {
      EXPECT_EQ(frame.kind, FrameKind::Message);
      EXPECT_EQ(frame.message.messageId, c.key);
      EXPECT_EQ(frame.message.text, "hi");
      continue;
    }
    EXPECT_EQ(frame.kind, FrameKind::BadMessage);
    EXPECT_EQ(frame.problem.rfind("message_id 无法使用：", 0), 0u) << frame.problem;
  }
  json noId = json::parse(groupEvent("hi"));
  noId.erase("message_id");
  EXPECT_EQ(readBotFrame(noId.dump()).problem, "消息没有 message_id");
  const BotFrame noText = readBotFrame(groupEvent(12));
  EXPECT_EQ(noText.kind, FrameKind::BadMessage);
  EXPECT_EQ(noText.problem, "message 无法读取：12");
}

TEST(ReadBotFrame, AFrameOverOneMiBIsDroppedUnreadWithItsSize) {
  const std::string frame = overOneMiB();
  const BotFrame read = readBotFrame(frame);
  EXPECT_EQ(read.kind, FrameKind::Unreadable);
  EXPECT_NE(read.problem.find(platform::toText(static_cast<long long>(frame.size())) + " 字节"), Text::npos)
      << read.problem;
}

TEST(ReadBotFrame, ParsingStopsAtTheFirstValueNestedDeeperThan64Levels) {
  const auto nested = [](std::size_t depth, const std::string& inside) {
    return std::string(depth, '[') + inside + std::string(depth, ']');
  };
  EXPECT_EQ(readBotFrame(nested(kMaxBotFrameDepth, "1")).kind, FrameKind::Other);
  // Half a million levels in a frame under 1 MiB, as a hostile bot sent it.
  for (const std::string& frame : {nested(kMaxBotFrameDepth + 1, "1"), nested(500'000, "")}) {
    const BotFrame read = readBotFrame(frame);
    EXPECT_EQ(read.kind, FrameKind::Unreadable);
    EXPECT_EQ(read.problem, "机器人发来的帧嵌套超过 64 层，未读");
  }
  // What comes after the limit is never read: the broken rest goes unseen.
  const BotFrame cut = readBotFrame(R"({"post_type":"message","a":)" + std::string(100, '[') + "\xff\xfe");
  EXPECT_EQ(cut.problem, "机器人发来的帧嵌套超过 64 层，未读");
  const BotFrame broken = readBotFrame(R"({"post_type":"message","a":)" + std::string(10, '[') + "\xff\xfe");
  EXPECT_EQ(broken.kind, FrameKind::Unreadable);
  EXPECT_EQ(broken.problem.rfind("机器人发来的帧无法读取：", 0), 0u) << broken.problem;
}

TEST(ReadBotFrame, AnAnswerAndAGroupMessageComeFromOneParse) {
  const BotFrame answer = readBotFrame(R"({"status":"ok","retcode":0,"echo":"quellbo-3"})");
  EXPECT_EQ(answer.kind, FrameKind::Answer);
  EXPECT_EQ(answer.answer.echo, "quellbo-3");
  EXPECT_EQ(answer.answer.status, ActionStatus::Ok);
  const BotFrame message = readBotFrame(groupEvent("hi"));
  EXPECT_EQ(message.kind, FrameKind::Message);
  EXPECT_EQ(message.message.text, "hi");
  // Keys repeat as json::parse keeps them: the last one counts.
  const BotFrame repeated = readBotFrame(R"({"post_type":"message","message_type":"group","group_id":1,)"
                                         R"("user_id":2,"message_id":3,"message":"a","message":"b"})");
  EXPECT_EQ(repeated.message.text, "b");
}

TEST(SendGroupMessageAction, IsTheSendGroupMsgActionWithOneTextSegment) {
  const Text text = "【今日爆款】保温杯\n券后19.9元 \"引号\" \\";
  const json action = json::parse(*sendGroupMessageAction(123456, text, "quellbo-7"));
  const json expected = {
      {"action", "send_group_msg"},
      {"params",
       {{"group_id", 123456},
        {"message", json::array({{{"type", "text"}, {"data", {{"text", platform::toUtf8(text)}}}}})}}},
      {"echo", "quellbo-7"}};
  EXPECT_EQ(action, expected);
}

TEST(SendGroupMessageAction, PicturesGoFirstAsImageSegmentsInOrder) {
  const json action = json::parse(*sendGroupMessageAction(7, "deal", "e", {"A", "B"}));
  const auto image = [](const char* file) { return json{{"type", "image"}, {"data", {{"file", file}}}}; };
  EXPECT_EQ(
      action["params"]["message"],
      json::array({image("base64://QQ=="), image("base64://Qg=="), {{"type", "text"}, {"data", {{"text", "deal"}}}}}));
  EXPECT_EQ(action["action"], "send_group_msg");
}

// Written by hand for its size, the frame is still byte for byte what the
// JSON library would write.
TEST(SendGroupMessageAction, TheFrameIsExactlyTheJsonOfTheAction) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  const Text text = "【今日爆款】\r\n\"x\"\t\\ 😀";
  struct Case {
    const char* name;
    std::vector<std::string> pictures;
    std::vector<std::string> encoded;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"each padding", {"a", "ab", "abc", ""}, {"YQ==", "YWI=", "YWJj", ""}},
      {"every byte", {binary}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json message = json::array();
    for (std::size_t i = 0; i < c.pictures.size(); ++i) {
      const std::string encoded = i < c.encoded.size() ? c.encoded[i] : *convert::base64Encoded(c.pictures[i]);
      message.push_back({{"type", "image"}, {"data", {{"file", "base64://" + encoded}}}});
    }
    message.push_back({{"type", "text"}, {"data", {{"text", platform::toUtf8(text)}}}});
    const json expected = {
        {"action", "send_group_msg"}, {"params", {{"group_id", -42}, {"message", message}}}, {"echo", "quellbo-\"9\""}};
    const std::vector<std::string_view> pictures(c.pictures.begin(), c.pictures.end());
    const auto frame = sendGroupMessageAction(-42, text, "quellbo-\"9\"", pictures);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(*frame, expected.dump());
    EXPECT_EQ(frame->capacity(), frame->size() + 1) << "written into its final size, not grown";
  }
}

TEST(GetLoginInfoAction, AsksWithTheEchoAndTheAnswerNamesTheAccount) {
  EXPECT_EQ(json::parse(getLoginInfoAction("quellbo-1")),
            (json{{"action", "get_login_info"}, {"params", json::object()}, {"echo", "quellbo-1"}}));
  const auto answer =
      parseActionAnswer(R"({"status":"ok","retcode":0,"data":{"user_id":2854196310,"nickname":"bot"},"echo":"e"})");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->userId, 2854196310);
}

TEST(ReadBotFrame, TheBotsAccountAndWhetherItsQqIsOnline) {
  EXPECT_EQ(readBotFrame(groupEvent("hi")).message.selfId, 42);
  EXPECT_EQ(readBotFrame(groupEvent("hi", {{"self_id", "43"}})).message.selfId, 43);
  json withoutSelf = json::parse(groupEvent("hi"));
  withoutSelf.erase("self_id");
  EXPECT_EQ(readBotFrame(withoutSelf.dump()).message.selfId, 0);

  struct Case {
    std::string frame;
    FrameKind kind;
    bool online;
  };
  const Case cases[] = {
      {R"({"post_type":"meta_event","meta_event_type":"heartbeat","status":{"online":false,"good":true}})",
       FrameKind::QqStatus, false},
      {R"({"post_type":"meta_event","meta_event_type":"heartbeat","status":{"online":true,"good":true}})",
       FrameKind::QqStatus, true},
      {R"({"post_type":"notice","notice_type":"bot_offline","tag":"x","message":"y"})", FrameKind::QqStatus, false},
      {R"({"post_type":"meta_event","meta_event_type":"heartbeat","status":{"online":"no"}})", FrameKind::Other, true},
      {R"({"post_type":"meta_event","meta_event_type":"heartbeat","interval":5000})", FrameKind::Other, true},
      {R"({"post_type":"meta_event","meta_event_type":"lifecycle","sub_type":"connect"})", FrameKind::Other, true},
  };
  for (const Case& c : cases) {
    const BotFrame frame = readBotFrame(c.frame);
    EXPECT_EQ(frame.kind, c.kind) << c.frame;
    EXPECT_EQ(frame.qqOnline, c.online) << c.frame;
  }
}

struct AnswerCase {
  const char* name;
  std::string frame;
  ActionStatus status;
  Text detailHas;
};

class ActionAnswerFrame : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ActionAnswerFrame, GivesStatusAndWords) {
  const auto answer = parseActionAnswer(GetParam().frame);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->echo, "e1");
  EXPECT_EQ(answer->status, GetParam().status);
  EXPECT_NE(answer->detail.find(GetParam().detailHas), Text::npos) << answer->detail;
  if (GetParam().status == ActionStatus::Ok) {
    EXPECT_EQ(answer->detail, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ActionAnswerFrame,
    ::testing::Values(
        AnswerCase{"Ok", R"({"status":"ok","retcode":0,"data":{"message_id":1},"echo":"e1"})", ActionStatus::Ok, ""},
        AnswerCase{
            "Failed",
            u8s(u8R"({"status":"failed","retcode":1200,"data":null,"message":"x","wording":"不在群内","echo":"e1"})"),
            ActionStatus::Failed, "机器人拒绝（retcode 1200）：不在群内"},
        AnswerCase{"MessageWhenNoWording", R"({"status":"failed","retcode":100,"message":"no group","echo":"e1"})",
                   ActionStatus::Failed, "机器人拒绝（retcode 100）：no group"},
        AnswerCase{"OkWithErrorCode", R"({"status":"ok","retcode":1,"echo":"e1"})", ActionStatus::Failed,
                   "机器人拒绝（retcode 1）"},
        // Taken, to be carried out later: a post that went.
        AnswerCase{"Async", R"({"status":"async","retcode":1,"echo":"e1"})", ActionStatus::Ok, ""},
        AnswerCase{"NoRetcode", R"({"status":"failed","echo":"e1"})", ActionStatus::Failed,
                   "机器人拒绝（status failed）"},
        AnswerCase{"NoStatus", R"({"echo":"e1"})", ActionStatus::Failed, "机器人拒绝"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseActionAnswer, TheBotsWordsAreCutShort) {
  const std::string words(200, 'w');
  const auto answer =
      parseActionAnswer(R"({"status":"failed","retcode":1200,"wording":")" + words + u8s(u8"好") + R"(","echo":"e1"})");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->detail, "机器人拒绝（retcode 1200）：" + std::string(60, 'w') + "…");
  // Sixty characters, not bytes.
  const auto chinese = parseActionAnswer(u8s(u8R"({"status":"failed","retcode":1,"wording":")") +
                                         u8s(u8"群消息发送失败：你已被禁言，请稍后再试，或者联系管理员解除禁言后再发送"
                                             u8"，谢谢你的耐心等待和理解与支持与配合啊，好的，再见吧") +
                                         R"(","echo":"e1"})");
  ASSERT_TRUE(chinese.has_value());
  EXPECT_EQ(chinese->detail,
            "机器人拒绝（retcode "
            "1）：群消息发送失败：你已被禁言，请稍后再试，或者联系管理员解除禁言后再发送，谢谢你的耐心等待和理解与支持"
            "与配合啊，好的，再见…");
}

TEST(ParseActionAnswer, NumericEchoAndNonAnswers) {
  const auto numeric = parseActionAnswer(R"({"status":"ok","retcode":0,"echo":17})");
  ASSERT_TRUE(numeric.has_value());
  EXPECT_EQ(numeric->echo, "17");
  for (const std::string& frame : {groupEvent("hi"), std::string(R"({"status":"ok","retcode":0})"),
                                   std::string(R"({"status":"ok","echo":{"a":1}})"), std::string("{"), std::string()}) {
    EXPECT_FALSE(parseActionAnswer(frame).has_value()) << frame;
  }
}

}  // namespace
}  // namespace quellbo::relay
