#include "relay/relay_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>

namespace quellbo::relay {

using namespace platform;

namespace {

constexpr int kDaySeconds = 24 * 3600;
constexpr std::size_t kMostDigits = 6;

std::optional<int> wholeNumber(const Text& text) {
  const Text v = trimText(text);
  if (v.empty() || v.size() > kMostDigits ||
      !std::all_of(v.begin(), v.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
    return std::nullopt;
  return static_cast<int>(toInt(v));
}

// "HH:MM" as seconds since midnight.
std::optional<int> timeOfDay(const Text& text) {
  const Text v = trimText(text);
  const std::size_t colon = v.find(':');
  if (colon == Text::npos || colon == 0 || colon > 2 || v.size() - colon - 1 != 2) return std::nullopt;
  const auto hours = wholeNumber(v.substr(0, colon));
  const auto minutes = wholeNumber(v.substr(colon + 1));
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return *hours * 3600 + *minutes * 60;
}

Text hoursAndMinutes(int second) {
  const int minutes = second / 60;
  char out[8] = {};
  std::snprintf(out, sizeof out, "%02d:%02d", minutes / 60 % 100, minutes % 60);
  return out;
}

}  // namespace

ParsedValue<SendInterval> parseSendInterval(const Text& value) {
  const SendInterval fallback;
  const Text v = trimText(value);
  if (v.empty()) return {.value = fallback, .note = {}};
  const std::size_t dash = v.find('-');
  const auto low = wholeNumber(v.substr(0, dash));
  const auto high = dash == Text::npos ? low : wholeNumber(v.substr(dash + 1));
  if (!low || !high || *high < *low) {
    return {.value = fallback,
            .note = "发送间隔“" + v + "”无效，应为秒数或“3-8”这样的范围；按" + sendIntervalText(fallback) + "秒"};
  }
  return {.value = {.minSeconds = *low, .maxSeconds = *high}, .note = {}};
}

Text sendIntervalText(const SendInterval& interval) {
  if (interval.maxSeconds <= interval.minSeconds) return toText(interval.minSeconds);
  return toText(interval.minSeconds) + "-" + toText(interval.maxSeconds);
}

ParsedValue<QuietHours> parseQuietHours(const Text& value) {
  const Text v = trimText(value);
  if (v.empty()) return {};
  const std::size_t dash = v.find('-');
  const auto start = timeOfDay(v.substr(0, dash));
  const auto end = dash == Text::npos ? std::nullopt : timeOfDay(v.substr(dash + 1));
  if (!start || !end) return {.value = {}, .note = "免打扰“" + v + "”无效，应为“23:00-07:00”这样的时段；不设免打扰"};
  return {.value = {.startSecond = *start, .endSecond = *end}, .note = {}};
}

Text quietHoursText(const QuietHours& quiet) {
  if (!hasQuietHours(quiet)) return {};
  return hoursAndMinutes(quiet.startSecond) + "-" + hoursAndMinutes(quiet.endSecond);
}

ParsedValue<int> parseMinutes(const Text& value, int fallback) {
  const Text v = trimText(value);
  if (v.empty()) return {.value = fallback, .note = {}};
  if (const auto minutes = wholeNumber(v)) return {.value = *minutes, .note = {}};
  return {.value = fallback, .note = "“" + v + "”不是分钟数；按" + toText(fallback) + "分钟"};
}

Text filteredOut(const RelayRules& rules, const Text& text) {
  // On character boundaries, and Latin letters in either case.
  const auto contains = [&](const Text& word) { return !word.empty() && findText(text, word, 1, true) > 0; };
  for (const Text& word : rules.exclude) {
    if (contains(word)) return "含排除词“" + word + "”";
  }
  if (rules.include.empty()) return {};
  for (const Text& word : rules.include) {
    if (contains(word)) return {};
  }
  return "不含任何包含词";
}

bool hasQuietHours(const QuietHours& quiet) { return quiet.startSecond != quiet.endSecond; }

int quietSecondsLeft(const QuietHours& quiet, int secondOfDay) {
  if (!hasQuietHours(quiet)) return 0;
  const int since = (secondOfDay - quiet.startSecond + kDaySeconds) % kDaySeconds;
  const int length = (quiet.endSecond - quiet.startSecond + kDaySeconds) % kDaySeconds;
  return since < length ? length - since : 0;
}

RandomNumber systemRandom() {
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [engine](int low, int high) { return std::uniform_int_distribution<int>(low, high)(*engine); };
}

std::int64_t pauseMs(const SendInterval& interval, const RandomNumber& random) {
  const int low = std::max(interval.minSeconds, 0) * 1000;
  const int high = std::max(interval.maxSeconds * 1000, low);
  if (high == low || !random) return low;
  return std::clamp(random(low, high), low, high);
}

}  // namespace quellbo::relay
