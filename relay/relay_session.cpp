#include "relay/relay_session.h"

#include <unistd.h>

#include "platform/files.h"
#include "platform/services.h"
#include "platform/wait.h"
#include "relay/chat_delivery.h"
#include "relay/record_intake.h"

namespace quellbo::relay {

using namespace platform;

namespace {

constexpr const char* kImageCodeStart = "[CQ:image,file=";
constexpr const char* kImageCodePattern = "\\[CQ:image(.*?)jpg\\]";

bool windowGone() { return !isWindowOpen(Form::Main); }

// Waits, and tells whether the main window went meanwhile.
bool waitAndCheck(int ms) {
  waitMs(ms);
  return windowGone();
}

// Takes the record file away under a private name in the same folder, so
// that what the plug-in records from now on lands in a new file, and
// returns its text. The taken file is deleted once read.
Text takeRecordFile(const Text& path) {
  const Text taken = path + ".relay-" + toText(static_cast<long long>(getpid()));
  if (!renameFile(path, taken)) return {};
  const Text text = readFileText(taken);
  deleteFile(taken);
  return text;
}

}  // namespace

RelaySession::RelaySession(Converter converter) : m_converter(std::move(converter)) {}

// Converts and delivers one message; false when the window went meanwhile.
bool RelaySession::relayMessage(const Text& message) {
  writeControlText(Form::Main, "编辑框1", message);
  const Text taken = readControlText(Form::Main, "编辑框1");
  if (findText(taken, kImageCodeStart) != -1) {
    m_matcher.search(kImageCodePattern, taken, {.quoteMarkers = true});
    writeControlText(Form::Main, "编辑框1", m_matcher.replace());
  }
  writeControlText(Form::Main, "编辑框8", "转换完毕");
  const convert::ConversionResult result = m_converter(readControlText(Form::Main, "编辑框1"));
  if (windowGone()) return false;
  writeControlText(Form::Main, "编辑框2", result.text);
  // A failed conversion still holds the sender's own token or link: it is
  // never posted.
  const bool failed = result.outcome == convert::Outcome::Failed;
  writeControlText(Form::Main, "编辑框8", convert::statusText(result) + (failed ? "，未发送" : ""));
  if (waitAndCheck(2000)) return false;
  if (!failed) {
    m_chatWindow = deliverToChat(readControlText(Form::Main, "编辑框2"), readControlText(Form::Main, "编辑框12"));
  }
  for (const char* box : {"编辑框1", "编辑框2", "编辑框8"}) {
    if (waitAndCheck(100)) return false;
    writeControlText(Form::Main, box, "");
  }
  return !waitAndCheck(100);
}

void RelaySession::start() {
  m_running = isRecordFile(readControlText(Form::Main, "编辑框9"));
  showMessage(m_running);
  while (m_running && !windowGone()) {
    const Text path = readControlText(Form::Main, "编辑框9");
    if (isRecordFile(path)) {
      // Every message of the file is relayed, also after a stop request:
      // the file is gone once taken.
      for (const auto& message : takeSenderMessages(takeRecordFile(path), readControlText(Form::Main, "编辑框11"))) {
        if (message.empty()) continue;
        if (!relayMessage(message)) return;
      }
    }
    if (waitAndCheck(100)) return;
  }
}

}  // namespace quellbo::relay
