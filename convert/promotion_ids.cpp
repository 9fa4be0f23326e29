#include "convert/promotion_ids.h"

#include <algorithm>
#include <string_view>

namespace quellbo::convert {

namespace {

bool isNumber(const Text& part) {
  return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// count numbers joined by single underscores, nothing before or after.
bool numbersJoined(const Text& text, std::size_t count) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t end = i + 1 < count ? text.find('_', from) : text.size();
    if (end == Text::npos || !isNumber(text.substr(from, end - from))) return false;
    from = end + 1;
  }
  return true;
}

}  // namespace

std::optional<Text> taobaoAdzoneId(const Text& pid) {
  constexpr std::string_view prefix = "mm_";
  if (!pid.starts_with(prefix) || !numbersJoined(pid.substr(prefix.size()), 3)) return std::nullopt;
  return pid.substr(pid.rfind('_') + 1);
}

bool isPddPid(const Text& pid) { return numbersJoined(pid, 2); }

bool isJdId(const Text& id) { return isNumber(id); }

}  // namespace quellbo::convert
