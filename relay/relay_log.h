#pragma once

#include "platform/text.h"

namespace quellbo::relay {

// What a row of the relay's log says happened. Stored as its number:
// never renumber, only add.
enum class LogKind {
  Note = 0,  // a row from before rows had kinds: its words say it all
  Received = 1,
  Duplicate = 2,    // the message was taken before
  NotTaken = 3,     // a source could not take a message
  StoreFailed = 4,  // the database refused a change
  Converted = 5,
  NotSupported = 6,  // posted as it stands
  NotSupportedSkipped = 7,
  ConversionRetrying = 8,
  GivenUp = 9,
  Posted = 10,
  RepeatedText = 11,  // the same text went to the target within the window
  TargetUnavailable = 12,
  Unconfirmed = 13,
  PostedLate = 14,  // the answer after an unconfirmed post
  FailedLate = 15,
  Filtered = 16,
  Expired = 17,
  PostedNotSaved = 18,   // posted, but the database did not take it
  SettingIgnored = 19,   // a malformed setting, and what is used instead
  PictureMissing = 20,   // a picture could not be fetched: the deal goes without it
  PicturesLeftOut = 21,  // more pictures than a deal takes
  PostRefused = 22,      // the target refused the post: tried again later
  PostGivenUp = 23,      // refused too often: this target will not get it
  PicturesWaiting = 24,  // the deal waits for its pictures
};

// What a kind's words are made from; each kind uses what it needs.
struct LogDetails {
  Text cause;      // the reason, the source, the word matched
  int count = 0;   // seconds, attempts, minutes or a picture's place
  Text saveError;  // set when the database did not take what was done
};

LogDetails because(const Text& cause);
LogDetails counted(int count);

// The row's words, made here only.
Text logWords(LogKind kind, const LogDetails& details);
// What went wrong, or a deal that will not arrive: the window shows it red.
bool isTrouble(LogKind kind);

}  // namespace quellbo::relay
