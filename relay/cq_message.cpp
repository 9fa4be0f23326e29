#include "relay/cq_message.h"

#include <functional>
#include <nlohmann/json.hpp>

#include "platform/encodings.h"

namespace quellbo::relay {

using nlohmann::json;

namespace {

constexpr std::string_view kCodeStart = "[CQ:";
// What a bot names a sticker sent as a picture: "[动画表情]" in UTF-8 (string
// literals here compile to GB18030).
constexpr std::string_view kStickerSummary = "[\xE5\x8A\xA8\xE7\x94\xBB\xE8\xA1\xA8\xE6\x83\x85]";

void decodeEscapes(std::string_view text, std::string& out) {
  static constexpr std::pair<std::string_view, char> kEscapes[] = {
      {"&#91;", '['}, {"&#93;", ']'}, {"&#44;", ','}, {"&amp;", '&'}};
  // One pass from the left: what an escape decodes to is never read again,
  // so "&amp;#91;" stays "&#91;".
  for (std::size_t i = 0; i < text.size();) {
    bool decoded = false;
    for (const auto& [escape, character] : kEscapes) {
      if (text.substr(i, escape.size()) != escape) continue;
      out += character;
      i += escape.size();
      decoded = true;
      break;
    }
    if (!decoded) out += text[i++];
  }
}

// A segment's data value by its key, as text; nothing when it has none.
using DataValue = std::function<std::optional<std::string>(std::string_view key)>;

bool isWebAddress(std::string_view value) { return value.starts_with("http://") || value.starts_with("https://"); }

// The address of the deal's picture a segment stands for, if it is one. The
// same for both forms of a message.
std::optional<std::string> dealPicture(std::string_view type, const DataValue& value) {
  if (type != "image") return std::nullopt;
  if (value("sub_type") == "1" || value("summary") == kStickerSummary) return std::nullopt;
  // Some bots put the address in file and leave url out.
  const auto url = value("url");
  const auto file = value("file");
  for (const auto& address : {url, file}) {
    if (address && isWebAddress(*address)) return address;
  }
  // Still a picture of the deal: its fetch fails, and the log says so.
  return url && !url->empty() ? *url : file.value_or("");
}

// One [CQ:…] code: its type and its raw "key=value" parameters.
struct CqCode {
  std::string_view type;
  std::string_view parameters;  // after the first comma
};

CqCode codeAt(std::string_view inside) {
  const std::size_t comma = inside.find(',');
  if (comma == std::string_view::npos) return {.type = inside, .parameters = {}};
  return {.type = inside.substr(0, comma), .parameters = inside.substr(comma + 1)};
}

std::optional<std::string> parameter(std::string_view parameters, std::string_view key) {
  while (!parameters.empty()) {
    const std::size_t comma = parameters.find(',');
    const std::string_view pair = parameters.substr(0, comma);
    parameters = comma == std::string_view::npos ? std::string_view{} : parameters.substr(comma + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || pair.substr(0, equals) != key) continue;
    std::string value;
    decodeEscapes(pair.substr(equals + 1), value);
    return value;
  }
  return std::nullopt;
}

// Calls code for each [CQ:…] code (the part between "[CQ:" and the first
// "]" after it, where a "]" inside a value is escaped) and text for each run
// between them, raw. A code without its "]" is text.
void forEachPart(std::string_view message, const std::function<void(std::string_view)>& text,
                 const std::function<void(std::string_view whole, const CqCode&)>& code) {
  std::size_t at = 0;
  while (at < message.size()) {
    const std::size_t start = message.find(kCodeStart, at);
    if (start == std::string_view::npos) break;
    const std::size_t end = message.find(']', start);
    if (end == std::string_view::npos) break;
    text(message.substr(at, start - at));
    const std::size_t inside = start + kCodeStart.size();
    code(message.substr(start, end + 1 - start), codeAt(message.substr(inside, end - inside)));
    at = end + 1;
  }
  text(message.substr(at));
}

const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> valueText(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_number_integer()) return value->dump();
  return std::nullopt;
}

MessageContent readSegments(const json& segments) {
  MessageContent content;
  for (const json& segment : segments) {
    const auto type = valueText(member(segment, "type"));
    const json* data = member(segment, "data");
    if (!type || data == nullptr) continue;
    if (*type == "text") {
      if (const json* part = member(*data, "text"); part != nullptr && part->is_string()) {
        content.text += part->get_ref<const std::string&>();
      }
      continue;
    }
    const auto picture = dealPicture(*type, [data](std::string_view key) { return valueText(member(*data, key)); });
    if (picture) content.pictureUrls.push_back(*picture);
  }
  return content;
}

std::size_t findCaseless(std::string_view text, std::string_view word, std::size_t from) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
    std::size_t n = 0;
    while (n < word.size() && lower(text[i + n]) == lower(word[n])) ++n;
    if (n == word.size()) return i;
  }
  return std::string_view::npos;
}

// The record file's rule: from "[CQ:image" to the nearest "jpg]" on its line.
std::string withoutJpgCodes(std::string_view text) {
  constexpr std::string_view kStart = "[cq:image";
  constexpr std::string_view kEnd = "jpg]";
  std::string kept;
  std::size_t at = 0;
  std::size_t from = 0;
  for (;;) {
    const std::size_t start = findCaseless(text, kStart, from);
    if (start == std::string_view::npos) break;
    const std::size_t lineEnd = text.find('\n', start);
    const std::size_t end = findCaseless(text, kEnd, start + kStart.size());
    if (end == std::string_view::npos || end > lineEnd) {
      // None on this line: no code starting later on it has one either.
      if (lineEnd == std::string_view::npos) break;
      from = lineEnd + 1;
      continue;
    }
    kept.append(text.substr(at, start - at));
    at = from = end + kEnd.size();
  }
  kept.append(text.substr(at));
  return kept;
}

}  // namespace

MessageContent readCqString(std::string_view message) {
  MessageContent content;
  std::string kept;
  kept.reserve(message.size());
  forEachPart(
      message, [&kept](std::string_view text) { kept.append(text); },
      [&content](std::string_view, const CqCode& code) {
        const auto picture =
            dealPicture(code.type, [&code](std::string_view key) { return parameter(code.parameters, key); });
        if (picture) content.pictureUrls.push_back(*picture);
      });
  // Decoded once the codes are out, so that an escape never makes a code.
  decodeEscapes(kept, content.text);
  return content;
}

std::optional<MessageContent> readMessageContent(const json& message) {
  if (message.is_string()) return readCqString(message.get_ref<const std::string&>());
  if (message.is_array()) return readSegments(message);
  return std::nullopt;
}

Text withoutImageCodes(const Text& text, ImageCodeEnd end) {
  if (end == ImageCodeEnd::JpgOnItsLine) {
    if (platform::findText(text, "[CQ:image,file=") == -1) return text;
    return platform::fromUtf8(withoutJpgCodes(platform::toUtf8(text)));
  }
  // Bytes of "[CQ:" may hide in a GB18030 character: this only spares the
  // conversion when there is surely no code.
  if (text.find(kCodeStart) == Text::npos) return text;
  std::string kept;
  forEachPart(
      platform::toUtf8(text), [&kept](std::string_view part) { kept.append(part); },
      [&kept](std::string_view whole, const CqCode& code) {
        if (code.type != "image") kept.append(whole);
      });
  return platform::fromUtf8(kept);
}

}  // namespace quellbo::relay
