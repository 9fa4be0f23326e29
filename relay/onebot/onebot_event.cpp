#include "relay/onebot/onebot_event.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "convert/request_signing.h"
#include "platform/encodings.h"
#include "relay/cq_message.h"

namespace quellbo::relay {

using nlohmann::json;

namespace {

// Builds the value as json::parse does, through the SAX interface, so that
// the parse stops at the first container nested too deep instead of
// building (and later freeing) the whole of it.
class FrameBuilder {
 public:
  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(json::number_integer_t value) { return put(value); }
  bool number_unsigned(json::number_unsigned_t value) { return put(value); }
  bool number_float(json::number_float_t value, const json::string_t&) { return put(value); }
  bool string(json::string_t& value) { return put(std::move(value)); }
  bool binary(json::binary_t& value) { return put(json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool key(json::string_t& key) {
    m_key = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception& error) {
    m_error = error.what();
    return false;
  }

  json& root() { return m_root; }
  bool tooDeep() const { return m_tooDeep; }
  const std::string& error() const { return m_error; }

 private:
  // Where the next value goes: the root, the end of the open array, or the
  // open object under the last key. Only the innermost container grows, so
  // the pointers to the outer ones stay valid.
  json* place(json value) {
    if (m_open.empty()) {
      m_root = std::move(value);
      return &m_root;
    }
    json& container = *m_open.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    json& slot = container[m_key];
    slot = std::move(value);
    return &slot;
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json container) {
    if (m_open.size() >= kMaxBotFrameDepth) {
      m_tooDeep = true;
      return false;
    }
    m_open.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    m_open.pop_back();
    return true;
  }

  json m_root;
  std::vector<json*> m_open;
  json::string_t m_key;
  bool m_tooDeep = false;
  std::string m_error;
};

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool hasText(const json& object, const char* key, std::string_view expected) {
  const json* value = member(object, key);
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == expected;
}

const std::string* textMember(const json& object, const char* key) {
  const json* value = member(object, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// Bots send ids as numbers, some as numeric strings.
std::optional<std::int64_t> readId(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (!value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  std::int64_t n = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, n);
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return n;
}

// A message id is only compared, never counted: any number that names one
// message, or any string. A float stands for an integer only when it is one
// and within the range a double holds exactly; 7.0 is message 7.
constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53

std::optional<std::string> readMessageId(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return text;
  }
  if (value->is_number_integer()) return value->dump();
  if (!value->is_number_float()) return std::nullopt;
  const double number = value->get<double>();
  if (!(std::fabs(number) < kExactIntegerLimit) || std::trunc(number) != number) return std::nullopt;
  return std::to_string(static_cast<std::int64_t>(number));
}

}  // namespace

namespace {

// The bot's own words, cut short: some put a whole stack trace there.
Text botWords(const json& answer) {
  constexpr std::size_t kShownCharacters = 60;
  for (const char* key : {"wording", "message", "msg"}) {
    const std::string* words = textMember(answer, key);
    if (words == nullptr || words->empty()) continue;
    std::size_t end = 0;
    for (std::size_t shown = 0; end < words->size() && shown < kShownCharacters; ++shown) {
      // To the next character's first byte.
      do ++end;
      while (end < words->size() && (static_cast<unsigned char>((*words)[end]) & 0xC0) == 0x80);
    }
    return platform::fromUtf8(words->substr(0, end)) + (end < words->size() ? "…" : "");
  }
  return {};
}

std::optional<ActionAnswer> answerOf(const json& answer) {
  const json* echo = member(answer, "echo");
  if (echo == nullptr || (!echo->is_string() && !echo->is_number_integer())) return std::nullopt;
  ActionAnswer result;
  result.echo = echo->is_string() ? echo->get<std::string>() : echo->dump();
  const std::string* status = textMember(answer, "status");
  const json* retcode = member(answer, "retcode");
  const auto retcodeIs = [retcode](std::int64_t code) {
    return retcode == nullptr || (retcode->is_number_integer() && retcode->get<std::int64_t>() == code);
  };
  // "async" (retcode 1): taken, and done later.
  if (status != nullptr && ((*status == "ok" && retcodeIs(0)) || (*status == "async" && retcodeIs(1)))) {
    result.status = ActionStatus::Ok;
    if (const json* data = member(answer, "data")) result.userId = readId(member(*data, "user_id")).value_or(0);
    return result;
  }
  result.detail = "机器人拒绝";
  if (retcode != nullptr) {
    result.detail +=
        "（retcode " + platform::fromUtf8(retcode->dump(-1, ' ', false, json::error_handler_t::replace)) + "）";
  } else if (status != nullptr) {
    result.detail += "（status " + platform::fromUtf8(*status) + "）";
  }
  if (const Text words = botWords(answer); !words.empty()) result.detail += "：" + words;
  return result;
}

// A value's JSON text for the log, cut short.
Text shown(const json& value) {
  constexpr std::size_t kShownBytes = 40;
  const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  return platform::fromUtf8(text.size() > kShownBytes ? text.substr(0, kShownBytes) + "…" : text);
}

BotFrame groupMessageOf(const json& event) {
  BotFrame frame;
  const auto groupId = readId(member(event, "group_id"));
  const auto userId = readId(member(event, "user_id"));
  // Without its group or sender it is no one's message.
  if (!groupId || !userId) return frame;
  frame.kind = FrameKind::BadMessage;
  frame.message.selfId = readId(member(event, "self_id")).value_or(0);
  frame.message.groupId = *groupId;
  frame.message.userId = *userId;
  if (const json* sender = member(event, "sender")) {
    if (const std::string* name = textMember(*sender, "nickname")) frame.message.nickname = platform::fromUtf8(*name);
  }
  const json* id = member(event, "message_id");
  const auto messageId = readMessageId(id);
  if (!messageId) {
    frame.problem = id == nullptr ? Text("消息没有 message_id") : "message_id 无法使用：" + shown(*id);
    return frame;
  }
  frame.message.messageId = platform::fromUtf8(*messageId);
  const json* message = member(event, "message");
  auto content = message == nullptr ? std::nullopt : readMessageContent(*message);
  if (!content) {
    frame.problem = message == nullptr ? Text("消息没有 message") : "message 无法读取：" + shown(*message);
    return frame;
  }
  frame.kind = FrameKind::Message;
  frame.message.text = platform::fromUtf8(content->text);
  frame.message.pictureUrls = std::move(content->pictureUrls);
  return frame;
}

}  // namespace

BotFrame readBotFrame(std::string_view frame) {
  BotFrame read;
  if (frame.size() > kMaxBotFrameBytes) {
    read.kind = FrameKind::Unreadable;
    read.problem = "机器人发来的帧有 " + platform::toText(static_cast<long long>(frame.size())) + " 字节，超过 " +
                   platform::toText(static_cast<long long>(kMaxBotFrameBytes)) + " 字节，未读";
    return read;
  }
  FrameBuilder builder;
  if (!json::sax_parse(frame.begin(), frame.end(), &builder)) {
    read.kind = FrameKind::Unreadable;
    read.problem = builder.tooDeep() ? "机器人发来的帧嵌套超过 " +
                                           platform::toText(static_cast<long long>(kMaxBotFrameDepth)) + " 层，未读"
                                     : "机器人发来的帧无法读取：" + platform::fromUtf8(builder.error());
    return read;
  }
  const json& value = builder.root();
  if (auto answer = answerOf(value)) {
    read.kind = FrameKind::Answer;
    read.answer = std::move(*answer);
    return read;
  }
  if (hasText(value, "post_type", "message") && hasText(value, "message_type", "group")) return groupMessageOf(value);
  if (hasText(value, "post_type", "meta_event") && hasText(value, "meta_event_type", "heartbeat")) {
    const json* status = member(value, "status");
    const json* online = status == nullptr ? nullptr : member(*status, "online");
    if (online != nullptr && online->is_boolean()) {
      read.kind = FrameKind::QqStatus;
      read.qqOnline = online->get<bool>();
    }
    return read;
  }
  if (hasText(value, "post_type", "notice") && hasText(value, "notice_type", "bot_offline")) {
    read.kind = FrameKind::QqStatus;
    read.qqOnline = false;
  }
  return read;
}

std::optional<GroupMessage> parseGroupMessage(std::string_view frame) {
  BotFrame read = readBotFrame(frame);
  if (read.kind != FrameKind::Message) return std::nullopt;
  return std::move(read.message);
}

std::optional<std::string> sendGroupMessageAction(std::int64_t groupId, const Text& text, const std::string& echo,
                                                  const std::vector<std::string_view>& pictures) {
  // The keys in the order nlohmann::json writes them, so that the frame
  // reads as any other.
  const auto quoted = [](const std::string& value) {
    return json(value).dump(-1, ' ', false, json::error_handler_t::replace);
  };
  const std::string head = R"({"action":"send_group_msg","echo":)" + quoted(echo) + R"(,"params":{"group_id":)" +
                           std::to_string(groupId) + R"(,"message":[)";
  constexpr std::string_view kImageHead = R"({"data":{"file":"base64://)";
  constexpr std::string_view kImageTail = R"("},"type":"image"},)";
  const std::string tail = R"({"data":{"text":)" + quoted(platform::toUtf8(text)) + R"(},"type":"text"}]}})";
  // One byte more for the encoder's closing NUL, so that it never grows the string.
  std::size_t size = head.size() + tail.size() + 1;
  for (const std::string_view picture : pictures)
    size += kImageHead.size() + (picture.size() + 2) / 3 * 4 + kImageTail.size();
  std::string frame;
  frame.reserve(size);
  frame += head;
  for (const std::string_view picture : pictures) {
    frame += kImageHead;
    if (!convert::appendBase64(frame, picture)) return std::nullopt;
    frame += kImageTail;
  }
  frame += tail;
  return frame;
}

std::string getLoginInfoAction(const std::string& echo) {
  const json action = {{"action", "get_login_info"}, {"params", json::object()}, {"echo", echo}};
  return action.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<ActionAnswer> parseActionAnswer(std::string_view frame) {
  BotFrame read = readBotFrame(frame);
  if (read.kind != FrameKind::Answer) return std::nullopt;
  return std::move(read.answer);
}

}  // namespace quellbo::relay
