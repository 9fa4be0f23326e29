#pragma once

#include <functional>

#include "convert/conversion.h"
#include "data/regex_matcher.h"
#include "platform/desktop.h"

namespace quellbo::relay {

// Converts one deal text; the program passes the window's settings in.
using Converter = std::function<convert::ConversionResult(const Text& dealText)>;

// The record-file relay: takes the chosen sender's deals out of the record
// file named in 编辑框9, converts each and pastes it into the chat window
// titled as 编辑框12, until stopped. The current deal shows in 编辑框1, 编辑框2
// and 编辑框8 while it is handled.
class RelaySession {
 public:
  explicit RelaySession(Converter converter);

  // "开始发单": runs the loop and returns when it ends. A second start while
  // one runs takes over its flag: without a record file it ends both.
  void start();
  // "停止发单": the loop ends at its next turn.
  void stop() { m_running = false; }
  bool running() const { return m_running; }
  // The chat window of the latest delivery; 0 when none was found.
  platform::ForeignWindow chatWindow() const { return m_chatWindow; }

 private:
  bool relayMessage(const Text& message);

  Converter m_converter;
  data::RegexMatcher m_matcher;
  bool m_running = false;
  platform::ForeignWindow m_chatWindow = 0;
};

}  // namespace quellbo::relay
