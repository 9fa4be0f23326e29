#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "convert/conversion.h"
#include "platform/clock.h"
#include "platform/timers.h"
#include "relay/picture_fetch.h"
#include "relay/relay_rules.h"
#include "relay/relay_store.h"
#include "relay/target.h"

namespace quellbo::relay {

// What to do with a deal the conversion does not support.
enum class WhenUnsupported { PostOriginal, Skip };

// Whether a deal's pictures are fetched and posted with its text.
enum class PictureMode { WithPictures, TextOnly };

struct RelaySettings {
  int sendIntervalSeconds = 3;  // between two posts to one target (the least, with a range)
  int duplicateMinutes = 30;    // one deal text is posted once per target within this; 0: off
  WhenUnsupported whenUnsupported = WhenUnsupported::PostOriginal;
  RelayRules rules{};
  PictureMode pictureMode{PictureMode::WithPictures};
  // How a deal's pictures are fetched: the hosts allowed, the time and size limits.
  PictureFetchOptions pictureFetch{};
};

// The conversion of one deal. It runs on a worker thread: it touches
// neither the window nor the engine, and ends soon once keepGoing answers
// false (the engine stopped or went). A converter that cannot be abandoned
// takes the text alone.
class Converter {
 public:
  using Run = std::function<convert::ConversionResult(const Text& dealText, const convert::KeepGoing& keepGoing)>;

  Converter() = default;
  template <typename F>
  requires std::invocable<const F&, const Text&, const convert::KeepGoing&> Converter(F run)
      : m_run(std::move(run)) {}  // NOLINT(google-explicit-constructor)
  template <typename F>
  requires(std::invocable<const F&, const Text&> && !std::invocable<const F&, const Text&, const convert::KeepGoing&>)
      Converter(F run)  // NOLINT(google-explicit-constructor)
      : m_run([run = std::move(run)](const Text& text, const convert::KeepGoing&) { return run(text); }) {}

  convert::ConversionResult operator()(const Text& dealText, const convert::KeepGoing& keepGoing) const {
    return m_run(dealText, keepGoing);
  }
  explicit operator bool() const { return static_cast<bool>(m_run); }

 private:
  Run m_run;
};
// From the event loop: a deal's conversion begins (no result yet) or has
// ended with the result.
using ConversionListener = std::function<void(const Text& dealText, const convert::ConversionResult* result)>;
// Milliseconds since 1970, for the log and the duplicate window.
using WallClock = std::function<std::int64_t()>;
using LogListener = std::function<void(const LogEntry&)>;
// Seconds since the local midnight at a wall-clock time, for quiet hours.
using LocalTimeOfDay = std::function<int(std::int64_t wallMs)>;

// Accepted, Duplicate (the message key was taken before) and Filtered (the
// rules drop it, with a log row) let the source go on; Failed means the deal
// is not stored and the source must keep it.
enum class AcceptOutcome { Accepted, Duplicate, Failed, Filtered };

struct AcceptResult {
  AcceptOutcome outcome = AcceptOutcome::Failed;
  Text error;  // Failed: why the deal could not be stored
};

struct RelayEngineParts {
  RelayStore* store = nullptr;   // opened; outlives the engine
  std::vector<Target*> targets;  // outlive the engine
  Converter convert;
  RelaySettings settings;
  WallClock wallClock;              // the system's when empty
  LogListener onLog;                // every log row as it is written
  LocalTimeOfDay localTimeOfDay{};  // the system's local time when empty
  RandomNumber random{};            // for a ranged send interval; the system's when empty
  // The event loop's timers and worker, and the clock; outlive the engine.
  platform::Timers* timers = nullptr;
  platform::Clock* clock = nullptr;
};

// Takes deals from the sources into the durable queue, converts each once
// and posts it to every target in order, paced, without duplicates. Runs
// from the event loop through the platform timers; the conversion runs on a
// worker thread, one deal at a time, and its result comes back through the
// event loop. So does the download of a deal's pictures, which starts as
// soon as the deal is stored; the deal is not posted before it has ended or
// its time limit has passed.
class RelayEngine {
 public:
  // Retries of a failed conversion: the pauses, the last one repeating,
  // within this long from acceptance.
  static constexpr int kRetryPausesMs[] = {10'000, 30'000, 60'000, 300'000};
  static constexpr std::int64_t kRetryForMs = 3'600'000;
  // How soon an unavailable target is tried again unless told it is back.
  static constexpr int kUnavailableRetryMs = 10'000;
  // A post the target refuses is tried again after each of these; refused
  // once more after the last, it is given up for that target.
  static constexpr int kRefusedRetryPausesMs[] = {10'000, 30'000, 60'000};
  // Pictures still out this long after their fetch began get a row.
  static constexpr int kPictureWaitRowMs = 3'000;
  // Past the fetch's own time limit by this, the engine stops waiting for it.
  static constexpr int kPictureGraceMs = 5'000;

  explicit RelayEngine(RelayEngineParts parts);
  ~RelayEngine();
  RelayEngine(const RelayEngine&) = delete;
  RelayEngine& operator=(const RelayEngine&) = delete;

  // Stores the deal and returns once it is committed: only then may the
  // source let go of it. Safe at any time, also while stopped or inside the
  // conversion.
  AcceptResult accept(const IncomingDeal& deal);

  // Picks up whatever is queued, from a previous run too.
  void start();
  // Ends the scheduling; what is queued stays for the next start. A post
  // already under way still records its answer; a conversion under way is
  // abandoned and repeats at the next start.
  void stop();
  bool running() const { return m_running; }
  // Whether a conversion is out on its worker.
  bool converting() const { return m_conversion != nullptr; }
  // Whether a deal's pictures are being fetched on a worker.
  bool fetchingPictures() const { return m_fetch != nullptr; }
  // Whether a post waits for its target's answer.
  bool posting() const;
  // Told when a conversion begins and when its result is taken.
  void onConversion(ConversionListener listener) { m_onConversion = std::move(listener); }

  // A row for what a source could not take, and why.
  void logDropped(const Text& sourceGroup, const Text& sender, const Text& why);
  // A row for a setting that was malformed, and what is used instead.
  void logSettingIgnored(const Text& why);

  // The target is reachable again: its owed deals go now.
  void targetAvailable(const Text& targetId);

  // Image codes removed and blanks trimmed: what the duplicate window compares.
  static Text textKey(const Text& text);

 private:
  struct TargetState {
    Target* target = nullptr;
    bool posting = false;
    std::int64_t inFlight = 0;      // the deal being posted
    std::uint64_t notBeforeMs = 0;  // uptime
    // The last unavailability logged, so that retries do not flood the log.
    Text unavailable;
    // A deal posted whose delivery the database did not take.
    std::int64_t unsaved = 0;
    // The deal the target refused, how often in a row, and one given up
    // that the database did not take.
    std::int64_t refusedDeal = 0;
    int refusals = 0;
    std::int64_t unsavedGiveUp = 0;
    Text unsavedGiveUpWhy;
    // false once it was found to owe nothing it could post, until a
    // conversion's outcome or an expiry may change that.
    bool mayOwe = true;
  };

  void wakeIn(std::int64_t ms);
  // What was known of the conversions due and of what the targets owe may
  // have changed: ask again.
  void queueChanged();
  // When the earliest waiting conversion falls due; the largest value: none.
  std::int64_t conversionDueAt();
  void work();
  struct Conversion;
  void convertDue();
  struct PictureFetch;
  void fetchDue();
  void fetched(const std::shared_ptr<PictureFetch>& fetch);
  void fetchOverdue(const std::shared_ptr<PictureFetch>& fetch);
  void recordFetch(const PictureFetch& fetch, const std::vector<PictureOutcome>& outcomes);
  void logPicturesWaiting(const PictureFetch& fetch);
  void endFetchTimers(PictureFetch& fetch);
  bool withPictures() const { return m_parts.settings.pictureMode == PictureMode::WithPictures; }
  void converted(const std::shared_ptr<Conversion>& conversion);
  void convertOne(const StoredDeal& deal, const convert::ConversionResult& result);
  void deliverAll();
  void deliverTo(TargetState& state);
  enum class Answered { Not, Unconfirmed, Finally };

  void posted(const Text& targetId, const OwedPost& post, const Delivery& delivery);
  void refused(TargetState& state, const OwedPost& post, const Delivery& delivery);
  // The answer after an unconfirmed post: only the log learns of it.
  void answeredLate(const Text& targetId, const OwedPost& post, const Delivery& delivery);
  void log(const Text& sourceGroup, const Text& sender, const Text& dealText, LogKind kind,
           const LogDetails& details = {}, const Text& target = {});
  // A row to store with the change it tells of; told once that is stored.
  LogEntry row(const Text& sourceGroup, const Text& sender, const Text& dealText, LogKind kind,
               const LogDetails& details = {}, const Text& target = {}) const;
  void tell(const LogEntry& entry) const;
  // The rules' hooks: expiry of what waits, the quiet hours, the pause.
  void dropExpired();
  void dropExpiredConversions(std::int64_t cutoff);
  void dropExpiredPosts(TargetState& state, std::int64_t cutoff);
  std::int64_t expiryMs() const;
  bool expired(std::int64_t acceptedAtMs) const;
  std::int64_t quietMsLeft() const;
  std::int64_t nextPauseMs() const;
  std::int64_t wallNow() const;

  RelayEngineParts m_parts;
  platform::Timers& m_timers;
  platform::Clock& m_clock;
  ConversionListener m_onConversion;
  RelayStore& m_store;
  std::map<Text, TargetState> m_targets;
  bool m_running = false;
  // The conversion out on its worker: no other starts until it is back.
  std::shared_ptr<Conversion> m_conversion;
  // Deals whose last attempt met a network or HTTP failure: they go at once
  // when a conversion is answered again.
  std::set<std::int64_t> m_waitingForService;
  // After the database refused a conversion's outcome.
  std::uint64_t m_conversionsNotBeforeMs = 0;
  // When the earliest waiting conversion falls due (wall clock), while known:
  // a pass asks the database only what may have changed.
  bool m_conversionDueKnown = false;
  std::int64_t m_conversionDueAtMs = 0;
  // false once no picture was found to fetch, until a deal brings some.
  bool m_picturesMayBeDue = true;
  // The pictures out on a worker: one deal's at a time.
  std::shared_ptr<PictureFetch> m_fetch;
  std::uint64_t m_fetchNotBeforeMs = 0;  // after the database refused their outcome
  platform::TimerId m_timer = 0;
  std::uint64_t m_timerAtMs = 0;
  // Callbacks that outlive the engine see it gone. A post may run the event
  // loop (a paste waits for the clipboard), in which the engine can go.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace quellbo::relay
