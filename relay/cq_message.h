#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace quellbo::relay {

// What a bot's message holds for the relay, UTF-8 throughout.
struct MessageContent {
  // The text parts in order; codes and segments of every other kind dropped,
  // the escapes &#91; &#93; &#44; &amp; of the string form decoded.
  std::string text;
  // The address of each picture of the deal, in order; as the bot gave it
  // when it gave no web address, so that its fetch fails and says so.
  // Stickers, faces and market faces are not pictures of the deal.
  std::vector<std::string> pictureUrls;
};

// A message in the array form (segments) or the string form ([CQ:…] codes in
// the text); nothing for any other value.
std::optional<MessageContent> readMessageContent(const nlohmann::json& message);

// A message in the string form.
MessageContent readCqString(std::string_view message);

// Where an image code ends when it is only cut out of a text.
enum class ImageCodeEnd {
  // At its closing bracket, as the bots write it.
  Bracket,
  // At the nearest "jpg]" on its line (any case), as the record file has
  // always been read; only in a text holding "[CQ:image,file=". A code that
  // ends otherwise stays, or is cut together with what lies up to a later
  // jpg code on its line.
  JpgOnItsLine,
};

// The text with its image codes cut out and everything else as it stands.
Text withoutImageCodes(const Text& text, ImageCodeEnd end);

}  // namespace quellbo::relay
