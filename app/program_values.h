#pragma once

#include "platform/text.h"

namespace quellbo::app {

// The values the credentials assistant keeps between its two reads of the
// clipboard.
struct ProgramValues {
  Text copiedSid;     // sid taken from the clipboard
  Text copiedAppkey;  // appkey taken from the clipboard
};

ProgramValues& programValues();

}  // namespace quellbo::app
