#include "assist/credential_line.h"

#include <nlohmann/json.hpp>

#include "platform/encodings.h"

namespace quellbo::assist {

namespace {

constexpr std::string_view kAppkeyKey = "appkey";
constexpr std::string_view kSidKey = "sid";

}  // namespace

std::string formatCredentialLine(const CredentialValue& value) {
  const std::string key(value.credential == Credential::Appkey ? kAppkeyKey : kSidKey);
  const nlohmann::json line = {{key, platform::toUtf8(value.value)}};
  // JSON escapes every control character, so a value never breaks the line.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<CredentialValue> parseCredentialLine(std::string_view line) {
  if (line.size() > kMaxCredentialLine) return std::nullopt;
  const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
  if (!parsed.is_object() || parsed.size() != 1) return std::nullopt;
  const auto member = parsed.begin();
  if (!member.value().is_string()) return std::nullopt;
  const std::string& text = member.value().get_ref<const std::string&>();
  if (member.key() == kAppkeyKey) return CredentialValue{Credential::Appkey, platform::fromUtf8(text)};
  if (member.key() == kSidKey) return CredentialValue{Credential::Sid, platform::fromUtf8(text)};
  return std::nullopt;
}

}  // namespace quellbo::assist
