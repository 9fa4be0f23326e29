#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace quellbo::relay {

// Frames bigger than this are dropped unread.
inline constexpr std::size_t kMaxBotFrameBytes = 1u << 20;
// Frames nested deeper than this are dropped as soon as the parser gets
// there; OneBot's own frames stay within a handful of levels.
inline constexpr std::size_t kMaxBotFrameDepth = 64;

// A message posted in a QQ group, as the bot reports it.
struct GroupMessage {
  // The account of the bot that reports it; 0 when the event names none.
  std::int64_t selfId = 0;
  std::int64_t groupId = 0;
  // The bot's key for the message: a number's decimal digits, or the text
  // of a string id as it came (some bots send opaque ones).
  Text messageId;
  std::int64_t userId = 0;
  Text nickname;  // empty when the bot sent none
  // The text parts in order; pictures, faces, mentions and the like are
  // dropped. Empty when the message had no text.
  Text text;
  // The addresses of the deal's pictures, in order (UTF-8).
  std::vector<std::string> pictureUrls;
};

enum class ActionStatus { Ok, Failed };

struct ActionAnswer {
  std::string echo;
  // Ok also for "async": the bot took the action and carries it out later.
  ActionStatus status = ActionStatus::Failed;
  Text detail;  // why it failed, in words: "机器人拒绝（retcode N）" and the bot's own words
  // data.user_id, as get_login_info answers it; 0 when there is none.
  std::int64_t userId = 0;
};

enum class FrameKind {
  Other,       // an event the relay does not use
  Answer,      // the answer to an action
  Message,     // a group message
  BadMessage,  // a group message whose ids are known but which cannot be taken
  Unreadable,  // too big, too deep, not JSON or not UTF-8
  QqStatus,    // whether the bot's QQ is online: a heartbeat, or a bot_offline notice
};

// One frame from a bot, parsed once.
struct BotFrame {
  FrameKind kind = FrameKind::Other;
  ActionAnswer answer;   // Answer
  GroupMessage message;  // Message; BadMessage: the ids and nickname
  Text problem;          // BadMessage, Unreadable: why, in words
  bool qqOnline = true;  // QqStatus
};

// What a bot's frame (UTF-8 JSON) is. A frame over kMaxBotFrameBytes is not
// read at all, and parsing stops at the first value nested deeper than
// kMaxBotFrameDepth.
BotFrame readBotFrame(std::string_view frame);

// The group message a frame carries; nothing for every other event, for
// action answers and for anything malformed.
std::optional<GroupMessage> parseGroupMessage(std::string_view frame);

// The action that posts into a group: an image segment for each picture's
// bytes ("base64://…"), in order, then the text. echo comes back in its
// answer. Written straight into one string of its final size, since the
// pictures make it tens of megabytes; nothing when the pictures cannot be
// encoded (digestError says why).
std::optional<std::string> sendGroupMessageAction(std::int64_t groupId, const Text& text, const std::string& echo,
                                                  const std::vector<std::string_view>& pictures = {});

// The action that asks which account the bot is logged in as.
std::string getLoginInfoAction(const std::string& echo);

// The answer to an action; nothing when the frame is not one.
std::optional<ActionAnswer> parseActionAnswer(std::string_view frame);

}  // namespace quellbo::relay
