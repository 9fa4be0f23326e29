// Any frame through the bot event parser, the action answer parser and the
// code reader: no crash, no read past a buffer. Any valid UTF-8 text as the
// string form of a group message comes out as the code reader leaves it, with
// its pictures.
// Run with -dict=fuzz/fuzz_onebot_event.dict to reach the event fields sooner.
#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "platform/encodings.h"
#include "relay/cq_message.h"
#include "relay/onebot/onebot_event.h"

using namespace quellbo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string frame(reinterpret_cast<const char*>(data), size);
  relay::parseGroupMessage(frame);
  relay::parseActionAnswer(frame);

  const relay::MessageContent content = relay::readCqString(frame);
  const std::string& stripped = content.text;
  FUZZ_CHECK(stripped.size() <= frame.size());
  if (frame.find_first_of("[&") == std::string::npos) FUZZ_CHECK(stripped == frame && content.pictureUrls.empty());
  // Cutting codes out of a text never makes it longer; only a byte the
  // national code page cannot decode comes back as U+FFFD, four bytes there.
  const bool decodable = platform::fromUtf8(platform::toUtf8(frame)) == frame;
  for (const auto end : {relay::ImageCodeEnd::Bracket, relay::ImageCodeEnd::JpgOnItsLine}) {
    FUZZ_CHECK(relay::withoutImageCodes(frame, end).size() <= frame.size() * (decodable ? 1 : 4));
  }

  std::string event;
  try {
    event = nlohmann::json{{"post_type", "message"}, {"message_type", "group"}, {"group_id", 1},
                           {"user_id", 2},           {"message_id", 3},         {"message", frame}}
                .dump();
  } catch (const nlohmann::json::exception&) {
    return 0;  // not UTF-8: no bot sends that
  }
  const auto message = relay::parseGroupMessage(event);
  FUZZ_CHECK(event.size() > relay::kMaxBotFrameBytes || message.has_value());
  if (message) FUZZ_CHECK(message->text == platform::fromUtf8(stripped) && message->pictureUrls == content.pictureUrls);
  return 0;
}
