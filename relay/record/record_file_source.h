#pragma once

#include <cstddef>
#include <utility>

#include "platform/timers.h"
#include "relay/relay_engine.h"

namespace quellbo::relay {

// The record file of the QQ plug-in as a source of the engine: the file is
// taken away under a private name, each message of the sender is accepted,
// and the taken file is deleted only once every message was stored. Runs from
// a timer; nothing here waits.
class RecordFileSource {
 public:
  static constexpr int kPollMs = 100;

  // The engine and the timers must outlive the source.
  RecordFileSource(RelayEngine& engine, platform::Timers& timers, Text path, Text sender)
      : m_engine(engine), m_timers(timers), m_path(std::move(path)), m_sender(std::move(sender)) {}
  ~RecordFileSource();
  RecordFileSource(const RecordFileSource&) = delete;
  RecordFileSource& operator=(const RecordFileSource&) = delete;

  // False, and nothing started, when the path names no record file.
  bool start();
  void stop();
  bool running() const { return m_timer != 0; }

  // The message as the conversion gets it: the record file holds no picture
  // bytes, so its image codes only go.
  static Text dealText(const Text& message);

 private:
  void poll();
  // True once every message of the taken file was stored.
  bool acceptTaken();

  RelayEngine& m_engine;
  platform::Timers& m_timers;
  Text m_path;
  Text m_sender;
  platform::TimerId m_timer = 0;
  Text m_taken;              // the taken file not yet wholly stored
  std::size_t m_stored = 0;  // its messages already stored
};

}  // namespace quellbo::relay
