#include "relay/record/record_file_source.h"

#include "platform/files.h"
#include "platform/process.h"
#include "relay/cq_message.h"
#include "relay/record/record_intake.h"

namespace quellbo::relay {

using namespace platform;

RecordFileSource::~RecordFileSource() { stop(); }

bool RecordFileSource::start() {
  if (!isRecordFile(m_path)) return false;
  if (m_timer == 0) m_timer = m_timers.startTimer(0, [this] { poll(); });
  return true;
}

void RecordFileSource::stop() {
  if (m_timer != 0) m_timers.cancelTimer(m_timer);
  m_timer = 0;
}

Text RecordFileSource::dealText(const Text& message) { return withoutImageCodes(message, ImageCodeEnd::JpgOnItsLine); }

void RecordFileSource::poll() {
  m_timer = 0;
  if (m_taken.empty()) {
    const Text& path = m_path;
    // Taken under a private name in the same folder, so that what the plug-in
    // records from now on lands in a new file.
    const Text taken = path + ".relay-" + toText(static_cast<long long>(processId()));
    if (isRecordFile(path) && renameFile(path, taken)) {
      m_taken = taken;
      m_stored = 0;
      // Read at the next turn: a writer that opened the file just before it
      // was taken still finishes its line into it.
      m_timer = m_timers.startTimer(kPollMs, [this] { poll(); });
      return;
    }
  }
  if (!m_taken.empty() && acceptTaken()) {
    deleteFile(m_taken);
    m_taken.clear();
  }
  m_timer = m_timers.startTimer(kPollMs, [this] { poll(); });
}

bool RecordFileSource::acceptTaken() {
  const Text group = "记录文件";
  const Text& sender = m_sender;
  const TextList messages = takeSenderMessages(readFileText(m_taken), sender);
  for (; m_stored < messages.size(); ++m_stored) {
    const Text text = dealText(messages[m_stored]);
    if (text.empty()) continue;
    const AcceptResult accepted =
        m_engine.accept({.source = "记录文件", .sourceGroup = group, .sender = sender, .messageKey = {}, .text = text});
    // Kept, from this message on, for the next turn.
    if (accepted.outcome == AcceptOutcome::Failed) return false;
  }
  return true;
}

}  // namespace quellbo::relay
