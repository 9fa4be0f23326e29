#pragma once

#include <cstdint>
#include <functional>

#include "platform/text.h"

namespace quellbo::relay {

// Hours in which nothing is posted, as seconds since the local midnight;
// the end may be past midnight (23:00-07:00). Equal: none.
struct QuietHours {
  int startSecond = 0;
  int endSecond = 0;
};

// The pause between two posts to one target: a random one in the range.
struct SendInterval {
  int minSeconds = 3;
  int maxSeconds = 3;
};

// What the user asks of the relay beyond where deals come from and go.
struct RelayRules {
  TextList include{};  // keep only deals with one of these; empty: every deal
  TextList exclude{};  // drop deals with any of these
  // Above the send interval: the pause is drawn up to this.
  int sendIntervalMaxSeconds = 0;
  QuietHours quiet{};
  int expireMinutes = 0;  // a deal not posted this long after it came in is dropped; 0: never
};

// A value of the settings file, or the default and why when it was malformed.
template <typename T>
struct ParsedValue {
  T value{};
  Text note;  // empty when the value was taken as written
};

// "3", or "3-8" for a random pause in that range.
ParsedValue<SendInterval> parseSendInterval(const Text& value);
Text sendIntervalText(const SendInterval& interval);
// "23:00-07:00", or empty for none.
ParsedValue<QuietHours> parseQuietHours(const Text& value);
Text quietHoursText(const QuietHours& quiet);
// A whole number of minutes; empty is the fallback without a note.
ParsedValue<int> parseMinutes(const Text& value, int fallback);

// Why the rules drop a deal's text; empty when it is kept.
Text filteredOut(const RelayRules& rules, const Text& text);

bool hasQuietHours(const QuietHours& quiet);
// Seconds until the quiet hours end, when the time of day is inside them; 0 otherwise.
int quietSecondsLeft(const QuietHours& quiet, int secondOfDay);

// A number in [low, high], both included.
using RandomNumber = std::function<int(int low, int high)>;
RandomNumber systemRandom();
// The pause before the next post to a target, in ms.
std::int64_t pauseMs(const SendInterval& interval, const RandomNumber& random);

}  // namespace quellbo::relay
