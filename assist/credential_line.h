#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace quellbo::assist {

// The two values the assistant hands to the main window.
enum class Credential { Appkey, Sid };

struct CredentialValue {
  Credential credential;
  Text value;
  bool operator==(const CredentialValue&) const = default;
};

// A confirmed value travels from the assistant to the main program as one
// line of its standard output: a JSON object with a single member, "appkey"
// or "sid", whose value is the text. The line break is not part of it.
std::string formatCredentialLine(const CredentialValue& value);
// The value a line carries; nothing for any other line, so whatever else the
// assistant prints can write nothing.
std::optional<CredentialValue> parseCredentialLine(std::string_view line);

// The longest line parseCredentialLine accepts.
inline constexpr std::size_t kMaxCredentialLine = 64 * 1024;

}  // namespace quellbo::assist
