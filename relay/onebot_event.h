#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace quellbo::relay {

// Frames bigger than this are ignored unread.
inline constexpr std::size_t kMaxBotFrameBytes = 1u << 20;

// A message posted in a QQ group, as the bot reports it.
struct GroupMessage {
  std::int64_t groupId = 0;
  std::int64_t messageId = 0;
  std::int64_t userId = 0;
  Text nickname;  // empty when the bot sent none
  // The text parts in order; pictures, faces, mentions and the like are
  // dropped. Empty when the message had no text.
  Text text;
};

// The group message a bot's frame (UTF-8 JSON) carries; nothing for every
// other event, for action answers and for anything malformed.
std::optional<GroupMessage> parseGroupMessage(std::string_view frame);

// The text of a message in the string form: codes such as [CQ:image,...]
// removed, the escapes &#91; &#93; &#44; &amp; decoded. UTF-8 in and out.
std::string stripCqCodes(std::string_view message);

// The action that posts text into a group; echo comes back in its answer.
std::string sendGroupMessageAction(std::int64_t groupId, const Text& text, const std::string& echo);

enum class ActionStatus { Ok, Failed };

struct ActionAnswer {
  std::string echo;
  ActionStatus status = ActionStatus::Failed;
  Text detail;  // why it failed, in words
};

// The answer to an action; nothing when the frame is not one.
std::optional<ActionAnswer> parseActionAnswer(std::string_view frame);

}  // namespace quellbo::relay
