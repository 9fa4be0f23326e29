#include "relay/relay_engine.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "platform/clock.h"
#include "platform/encodings.h"
#include "relay/cq_message.h"
#include "relay/picture_fetch.h"

namespace quellbo::relay {

namespace {

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::size_t kFirstLineBytes = 80;
constexpr int kNoWake = std::numeric_limits<int>::max();
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
// After the database refused a change, before trying again.
constexpr std::uint64_t kStoreRetryMs = 10'000;

// The first line of a deal, short enough for one row of the log, cut on a
// character boundary.
Text firstLine(const Text& text) {
  const Text key = RelayEngine::textKey(text);
  const std::size_t end = std::min(key.find_first_of("\r\n"), key.size());
  std::size_t cut = 0;
  while (cut < end) {
    const std::size_t next = cut + static_cast<std::size_t>(platform::charLength(key, cut));
    if (next > kFirstLineBytes || next > end) break;
    cut = next;
  }
  return key.substr(0, cut) + (cut < end ? "…" : "");
}

// Why a deal was not converted, for the log. The unsupported messages go on,
// after their first comma, to say what the status box does with the text;
// here the setting decides that.
Text reasonOf(const convert::ConversionResult& result) {
  const Text words = convert::statusText(result);
  if (convert::isFailure(result.outcome)) return words;
  const int comma = platform::findText(words, "，");
  const Text clause = comma > 0 ? words.substr(0, static_cast<std::size_t>(comma - 1)) : words;
  return clause.substr(0, clause.find_first_of("\r\n"));
}

int pauseAfter(int attempts) {
  constexpr int count = std::size(RelayEngine::kRetryPausesMs);
  return RelayEngine::kRetryPausesMs[std::clamp(attempts - 1, 0, count - 1)];
}

// A failure of the network or of the service as a whole, unlike the
// platform's answer about one material: only such a failure ends when the
// service answers again.
bool isOutage(const convert::ConversionResult& result) {
  if (!convert::isFailure(result.outcome)) return false;
  const convert::Cause cause = result.failure.cause;
  return cause == convert::Cause::Unreachable || cause == convert::Cause::HttpStatus;
}

// The host of a picture's address, for the log.
Text hostOf(const std::string& url) {
  const std::size_t scheme = url.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  std::string host = url.substr(start, url.find_first_of("/?#", start) - start);
  if (const std::size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  const std::size_t colon = host.starts_with("[") ? host.find(']') + 1 : host.find(':');
  if (colon != 0 && colon < host.size()) host.resize(colon);
  return platform::fromUtf8(host);
}

Text seconds(int ms) { return platform::toText(static_cast<long long>(ms / 1000)); }

}  // namespace

// One deal's conversion, shared by the engine and the worker that runs it.
struct RelayEngine::Conversion {
  StoredDeal deal;
  std::atomic<bool> abandoned = false;
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;  // under mutex, as is result
  convert::ConversionResult result;
};

// One deal's pictures being fetched, shared by the engine and the worker.
// The worker writes what it got; the engine reads it once the worker is done.
struct RelayEngine::PictureFetch {
  std::int64_t dealId = 0;
  std::vector<PictureToFetch> pictures;
  std::atomic<bool> abandoned = false;
  std::vector<FetchedPicture> got;
  // The engine's own: the row while they are out, and the end of its wait.
  platform::TimerId waitRow = 0;
  platform::TimerId deadline = 0;
};

RelayEngine::RelayEngine(RelayEngineParts parts)
    : m_parts(std::move(parts)), m_timers(*m_parts.timers), m_clock(*m_parts.clock), m_store(*m_parts.store) {
  if (!m_parts.wallClock) m_parts.wallClock = platform::systemWallClockMs;
  if (!m_parts.localTimeOfDay) m_parts.localTimeOfDay = platform::systemLocalSecondsOfDay;
  if (!m_parts.random) m_parts.random = systemRandom();
  for (Target* target : m_parts.targets) m_targets[target->id()].target = target;
}

RelayEngine::~RelayEngine() {
  *m_alive = false;
  if (m_timer != 0) m_timers.cancelTimer(m_timer);
  // What is not fetched yet is fetched at the next start.
  if (m_fetch) {
    m_fetch->abandoned = true;
    endFetchTimers(*m_fetch);
  }
  // The converter may use what its owner frees after this: the conversion
  // under way is abandoned and waited for. Its result is dropped.
  if (m_conversion) {
    m_conversion->abandoned = true;
    std::unique_lock lock(m_conversion->mutex);
    m_conversion->ended.wait(lock, [this] { return m_conversion->finished; });
  }
}

Text RelayEngine::textKey(const Text& text) {
  Text key = withoutImageCodes(text, ImageCodeEnd::Bracket);
  // Line breaks count as blanks here, as do full-width blanks.
  for (;;) {
    const std::size_t first = key.find_first_not_of(" \t\r\n");
    const std::size_t last = key.find_last_not_of(" \t\r\n");
    const Text trimmed = platform::trimText(first == Text::npos ? Text{} : key.substr(first, last - first + 1));
    if (trimmed == key) return key;
    key = trimmed;
  }
}

AcceptResult RelayEngine::accept(const IncomingDeal& deal) {
  if (const Text why = filteredOut(m_parts.settings.rules, deal.text); !why.empty()) {
    log(deal.sourceGroup, deal.sender, deal.text, LogKind::Filtered, because(why));
    return {.outcome = AcceptOutcome::Filtered, .error = {}};
  }
  IncomingDeal stored = deal;
  if (!withPictures()) stored.pictureUrls.clear();
  const std::size_t pictureCount = stored.pictureUrls.size();
  if (pictureCount > kMaxPicturesPerDeal) stored.pictureUrls.resize(kMaxPicturesPerDeal);
  const std::int64_t now = wallNow();
  const LogEntry received = row(deal.sourceGroup, deal.sender, deal.text, LogKind::Received, because(deal.source));
  const AddResult added = m_store.addDeal(stored, now, &received);
  if (added.outcome == AddOutcome::Duplicate) {
    log(deal.sourceGroup, deal.sender, deal.text, LogKind::Duplicate);
    return {.outcome = AcceptOutcome::Duplicate, .error = {}};
  }
  if (added.outcome == AddOutcome::Failed) {
    log(deal.sourceGroup, deal.sender, deal.text, LogKind::StoreFailed, because(added.error));
    return {.outcome = AcceptOutcome::Failed, .error = added.error};
  }
  tell(received);
  // Its conversion is due now, and its pictures are to fetch.
  m_conversionDueAtMs = std::min(m_conversionDueAtMs, now);
  if (pictureCount > 0) m_picturesMayBeDue = true;
  if (pictureCount > kMaxPicturesPerDeal) {
    log(deal.sourceGroup, deal.sender, deal.text, LogKind::PicturesLeftOut,
        {.cause = platform::toText(static_cast<long long>(pictureCount)),
         .count = static_cast<int>(kMaxPicturesPerDeal),
         .saveError = {}});
  }
  if (m_running) wakeIn(0);
  return {.outcome = AcceptOutcome::Accepted, .error = {}};
}

void RelayEngine::logDropped(const Text& sourceGroup, const Text& sender, const Text& why) {
  log(sourceGroup, sender, {}, LogKind::NotTaken, because(why));
}

void RelayEngine::logSettingIgnored(const Text& why) { log({}, {}, {}, LogKind::SettingIgnored, because(why)); }

void RelayEngine::start() {
  m_running = true;
  queueChanged();
  m_picturesMayBeDue = true;
  wakeIn(0);
}

std::int64_t RelayEngine::conversionDueAt() {
  if (!m_conversionDueKnown) {
    const auto at = m_store.nextConversionAt();
    m_conversionDueAtMs = at ? *at : kNever;
    m_conversionDueKnown = true;
  }
  return m_conversionDueAtMs;
}

void RelayEngine::queueChanged() {
  m_conversionDueKnown = false;
  for (auto& [id, state] : m_targets) state.mayOwe = true;
}

void RelayEngine::stop() {
  m_running = false;
  if (m_fetch) {
    m_fetch->abandoned = true;
    // Its deadline stays: a fetch that never ends cannot hold the next start.
    if (m_fetch->waitRow != 0) m_timers.cancelTimer(m_fetch->waitRow);
    m_fetch->waitRow = 0;
  }
  // Its result is dropped; the deal stays due. A start before it is back
  // waits for it, so that the deal is never converted twice at once.
  if (m_conversion) m_conversion->abandoned = true;
  if (m_timer != 0) m_timers.cancelTimer(m_timer);
  m_timer = 0;
}

bool RelayEngine::posting() const {
  return std::any_of(m_targets.begin(), m_targets.end(), [](const auto& target) { return target.second.posting; });
}

void RelayEngine::targetAvailable(const Text& targetId) {
  const auto found = m_targets.find(targetId);
  if (found == m_targets.end()) return;
  found->second.notBeforeMs = 0;
  found->second.mayOwe = true;
  if (m_running) wakeIn(0);
}

void RelayEngine::wakeIn(std::int64_t ms) {
  const std::uint64_t at = m_clock.uptimeMs() + static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0));
  if (m_timer != 0 && m_timerAtMs <= at) return;
  if (m_timer != 0) m_timers.cancelTimer(m_timer);
  m_timerAtMs = at;
  const int delay = static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(ms, 0), kNoWake));
  m_timer = m_timers.startTimer(delay, [this, alive = m_alive] {
    if (!*alive) return;
    m_timer = 0;
    work();
  });
}

void RelayEngine::work() {
  if (!m_running) return;
  dropExpired();
  fetchDue();
  convertDue();
  deliverAll();
  // The next wake: the earliest conversion due (unless one is under way:
  // its result wakes the engine) and the earliest paced target that owes.
  std::int64_t wake = kNoWake;
  const std::uint64_t now = m_clock.uptimeMs();
  if (!m_conversion) {
    if (const std::int64_t at = conversionDueAt(); at != kNever) {
      const auto held = static_cast<std::int64_t>(std::max(m_conversionsNotBeforeMs, now) - now);
      wake = std::min(wake, std::max(at - wallNow(), held));
    }
  }
  const std::int64_t quiet = quietMsLeft();
  for (auto& [id, state] : m_targets) {
    if (state.posting || (state.notBeforeMs <= now && quiet == 0) || !state.mayOwe || !m_store.nextOwed(id, wallNow()))
      continue;
    const auto paced = static_cast<std::int64_t>(std::max(state.notBeforeMs, now) - now);
    wake = std::min(wake, std::max(paced, quiet));
  }
  // An expiry is logged when it falls, whatever the targets wait for.
  if (const std::int64_t expiry = expiryMs(); expiry > 0) {
    const std::int64_t wall = wallNow();
    if (const auto next = m_store.earliestWaitingAcceptedFrom(wall - expiry + 1)) {
      wake = std::min(wake, *next + expiry - wall);
    }
  }
  if (wake != kNoWake) wakeIn(wake);
}

void RelayEngine::convertDue() {
  // One deal at a time, on a worker; the next goes after its result is
  // back, so that posts go between conversions.
  if (m_conversion || !m_parts.convert || !m_running || m_clock.uptimeMs() < m_conversionsNotBeforeMs) return;
  if (conversionDueAt() > wallNow()) return;
  auto deal = m_store.nextConversion(wallNow());
  if (!deal) return;
  auto conversion = std::make_shared<Conversion>();
  conversion->deal = std::move(*deal);
  m_conversion = conversion;
  if (m_onConversion) m_onConversion(conversion->deal.deal.text, nullptr);
  m_timers.runOnWorker(
      [conversion, convert = m_parts.convert] {
        convert::ConversionResult result =
            convert(conversion->deal.deal.text, [&conversion] { return !conversion->abandoned; });
        const std::lock_guard lock(conversion->mutex);
        conversion->result = std::move(result);
        conversion->finished = true;
        conversion->ended.notify_all();
      },
      [this, alive = m_alive, conversion] {
        if (*alive) converted(conversion);
      });
}

void RelayEngine::fetchDue() {
  if (m_fetch || !m_running || !withPictures() || !m_picturesMayBeDue || m_clock.uptimeMs() < m_fetchNotBeforeMs)
    return;
  std::vector<PictureToFetch> pictures = m_store.nextPicturesToFetch();
  if (pictures.empty()) {
    m_picturesMayBeDue = false;
    return;
  }
  auto fetch = std::make_shared<PictureFetch>();
  fetch->dealId = pictures.front().dealId;
  fetch->pictures = std::move(pictures);
  m_fetch = fetch;
  std::vector<std::string> urls;
  for (const PictureToFetch& picture : fetch->pictures) urls.push_back(picture.url);
  const PictureFetchOptions& options = m_parts.settings.pictureFetch;
  m_timers.runOnWorker([fetch, urls = std::move(urls),
                        options] { fetch->got = fetchPictures(urls, options, [&fetch] { return !fetch->abandoned; }); },
                       [this, alive = m_alive, fetch] {
                         if (*alive) fetched(fetch);
                       });
  fetch->waitRow = m_timers.startTimer(kPictureWaitRowMs, [this, alive = m_alive, fetch] {
    if (!*alive) return;
    fetch->waitRow = 0;
    if (m_fetch == fetch) logPicturesWaiting(*fetch);
  });
  fetch->deadline = m_timers.startTimer(options.totalTimeoutMs + kPictureGraceMs, [this, alive = m_alive, fetch] {
    if (!*alive) return;
    fetch->deadline = 0;
    if (m_fetch == fetch) fetchOverdue(fetch);
  });
}

void RelayEngine::endFetchTimers(PictureFetch& fetch) {
  for (platform::TimerId* timer : {&fetch.waitRow, &fetch.deadline}) {
    if (*timer != 0) m_timers.cancelTimer(*timer);
    *timer = 0;
  }
}

void RelayEngine::fetched(const std::shared_ptr<PictureFetch>& fetch) {
  endFetchTimers(*fetch);
  // Past its deadline the engine went on without it.
  if (m_fetch != fetch) return;
  m_fetch.reset();
  std::vector<PictureOutcome> outcomes;
  const std::size_t count = std::min(fetch->pictures.size(), fetch->got.size());
  for (std::size_t i = 0; i < count; ++i) {
    FetchedPicture& got = fetch->got[i];
    // One cut short by a stop stays to fetch; what came is kept.
    if (!got.fetched && fetch->abandoned) continue;
    outcomes.push_back({.position = fetch->pictures[i].position,
                        .fetched = got.fetched,
                        .bytes = std::move(got.bytes),
                        .failure = std::move(got.failure)});
  }
  recordFetch(*fetch, outcomes);
  if (m_running) wakeIn(0);
}

void RelayEngine::fetchOverdue(const std::shared_ptr<PictureFetch>& fetch) {
  // The fetch overran its own limit: the deal goes without its pictures,
  // and the worker's result, when it ends, is dropped.
  fetch->abandoned = true;
  endFetchTimers(*fetch);
  m_fetch.reset();
  std::vector<PictureOutcome> outcomes;
  for (const PictureToFetch& picture : fetch->pictures) {
    outcomes.push_back({.position = picture.position,
                        .fetched = false,
                        .bytes = {},
                        .failure = "超过" + seconds(m_parts.settings.pictureFetch.totalTimeoutMs) + "秒"});
  }
  recordFetch(*fetch, outcomes);
  if (m_running) wakeIn(0);
}

void RelayEngine::recordFetch(const PictureFetch& fetch, const std::vector<PictureOutcome>& outcomes) {
  // The next deal's, or what a stop or the database left.
  m_picturesMayBeDue = true;
  if (outcomes.empty()) return;
  const bool missing =
      std::any_of(outcomes.begin(), outcomes.end(), [](const PictureOutcome& outcome) { return !outcome.fetched; });
  const auto stored = m_store.recordPictures(fetch.dealId, outcomes);
  if (stored && !missing) return;
  const auto deal = m_store.deal(fetch.dealId);
  const IncomingDeal in = deal ? deal->deal : IncomingDeal{};
  if (!stored) {
    // Fetched again a little later, from the addresses kept.
    m_fetchNotBeforeMs = m_clock.uptimeMs() + kStoreRetryMs;
    log(in.sourceGroup, in.sender, in.text, LogKind::StoreFailed, because(stored.error));
    return;
  }
  for (const PictureOutcome& outcome : outcomes) {
    if (outcome.fetched) continue;
    log(in.sourceGroup, in.sender, in.text, LogKind::PictureMissing,
        {.cause = outcome.failure, .count = outcome.position, .saveError = {}});
  }
}

void RelayEngine::logPicturesWaiting(const PictureFetch& fetch) {
  // How many, and from where: a host that does not answer is named.
  std::vector<Text> hosts;
  for (const PictureToFetch& picture : fetch.pictures) {
    const Text host = hostOf(picture.url);
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
  }
  Text what = platform::toText(static_cast<long long>(fetch.pictures.size())) + "张（";
  for (std::size_t i = 0; i < hosts.size(); ++i) what += (i == 0 ? "" : "、") + hosts[i];
  what += "）";
  const auto deal = m_store.deal(fetch.dealId);
  const IncomingDeal in = deal ? deal->deal : IncomingDeal{};
  log(in.sourceGroup, in.sender, in.text, LogKind::PicturesWaiting,
      {.cause = what, .count = m_parts.settings.pictureFetch.totalTimeoutMs / 1000, .saveError = {}});
}

void RelayEngine::converted(const std::shared_ptr<Conversion>& conversion) {
  m_conversion.reset();
  // Its deal has its next attempt or none, and the targets may owe it.
  queueChanged();
  if (!conversion->abandoned) {
    convert::ConversionResult result;
    {
      const std::lock_guard lock(conversion->mutex);
      result = std::move(conversion->result);
    }
    convertOne(conversion->deal, result);
    if (m_onConversion) m_onConversion(conversion->deal.deal.text, &result);
  }
  if (m_running) wakeIn(0);
}

void RelayEngine::convertOne(const StoredDeal& deal, const convert::ConversionResult& result) {
  const Text words = reasonOf(result);
  const IncomingDeal& in = deal.deal;
  ConversionRecord record;
  record.attempts = deal.attempts + 1;
  LogKind kind = LogKind::Converted;
  LogDetails details{.cause = words, .count = 0, .saveError = {}};
  if (result.outcome == convert::Outcome::Converted) {
    record.state = DealState::Queued;
    record.result = result.text;
  } else if (!convert::isFailure(result.outcome)) {
    const bool post = m_parts.settings.whenUnsupported == WhenUnsupported::PostOriginal;
    record.state = post ? DealState::Queued : DealState::Skipped;
    record.result = post ? in.text : words;
    kind = post ? LogKind::NotSupported : LogKind::NotSupportedSkipped;
  } else {
    const int pause = pauseAfter(record.attempts);
    const std::int64_t next = wallNow() + pause;
    record.result = words;
    if (next > deal.acceptedAtMs + kRetryForMs) {
      record.state = DealState::GivenUp;
      kind = LogKind::GivenUp;
      details.count = record.attempts;
    } else {
      record.nextAttemptAtMs = next;
      kind = LogKind::ConversionRetrying;
      details.count = pause / 1000;
    }
  }
  if (record.state == DealState::Queued) {
    for (const auto& [id, state] : m_targets) record.targets.push_back(id);
  }
  const LogEntry outcome = row(in.sourceGroup, in.sender, in.text, kind, details);
  if (const auto stored = m_store.recordConversion(deal.id, record, &outcome); !stored) {
    // Left as it was: the attempt repeats a little later.
    m_conversionsNotBeforeMs = m_clock.uptimeMs() + kStoreRetryMs;
    log(in.sourceGroup, in.sender, in.text, LogKind::StoreFailed, because(stored.error));
    return;
  }
  tell(outcome);
  // The service answered after failing: it is back, and what waited for it
  // goes now, oldest first; the targets hold the deals behind them until
  // they are converted. A deal the platform answered about keeps its
  // schedule.
  if (isOutage(result)) {
    m_waitingForService.insert(deal.id);
    return;
  }
  m_waitingForService.erase(deal.id);
  if (m_waitingForService.empty()) return;
  const std::vector<std::int64_t> waiting(m_waitingForService.begin(), m_waitingForService.end());
  if (m_store.retryNow(waiting, wallNow())) m_waitingForService.clear();
  m_conversionDueKnown = false;
}

void RelayEngine::deliverAll() {
  // A post may run the event loop (a paste waits for the clipboard), and
  // with it this: a target with a post under way is left alone, the others
  // go on. The engine may go meanwhile.
  if (!m_running || quietMsLeft() > 0) return;
  const auto alive = m_alive;
  const std::uint64_t now = m_clock.uptimeMs();
  for (auto& [id, state] : m_targets) {
    if (state.posting || state.notBeforeMs > now) continue;
    deliverTo(state);
    if (!*alive) return;
  }
}

void RelayEngine::deliverTo(TargetState& state) {
  if (!state.mayOwe) return;
  const Text id = state.target->id();
  const std::int64_t windowMs = static_cast<std::int64_t>(m_parts.settings.duplicateMinutes) * kMinuteMs;
  for (;;) {
    const auto owed = m_store.nextOwed(id, wallNow());
    if (!owed) {
      state.mayOwe = false;
      return;
    }
    if (owed->dealId == state.unsaved) {
      // Posted, but the database did not take it: never post it again.
      if (!m_store.markDelivered(owed->dealId, id, textKey(owed->dealText), wallNow())) {
        state.notBeforeMs = m_clock.uptimeMs() + kStoreRetryMs;
        return;
      }
      state.unsaved = 0;
      continue;
    }
    if (owed->dealId == state.unsavedGiveUp) {
      if (!m_store.giveUp(id, owed->dealId, state.unsavedGiveUpWhy)) {
        state.notBeforeMs = m_clock.uptimeMs() + kStoreRetryMs;
        return;
      }
      state.unsavedGiveUp = 0;
      continue;
    }
    if (expired(owed->acceptedAtMs)) {
      if (const auto marked = m_store.markExpired(owed->dealId, id); !marked) {
        state.notBeforeMs = m_clock.uptimeMs() + kStoreRetryMs;
        log(owed->sourceGroup, owed->sender, owed->text, LogKind::StoreFailed, because(marked.error), id);
        return;
      }
      log(owed->sourceGroup, owed->sender, owed->text, LogKind::Expired, counted(m_parts.settings.rules.expireMinutes),
          id);
      continue;
    }
    // The deal's own text: a conversion may give new links on every call.
    const Text key = textKey(owed->dealText);
    if (windowMs <= 0 || !m_store.postedSince(id, key, wallNow() - windowMs)) {
      // Its pictures first: their end wakes the engine.
      const bool pictures = withPictures() && owed->pictureCount > 0;
      if (pictures && m_store.picturesPending(owed->dealId)) return;
      DealPost deal{.text = owed->text, .pictures = {}};
      if (pictures) {
        for (std::string& bytes : m_store.pictures(owed->dealId)) deal.pictures.push_back({.bytes = std::move(bytes)});
      }
      state.posting = true;
      state.inFlight = owed->dealId;
      // done is called once, and once more after Unconfirmed; any other
      // call, or one after the engine went, changes nothing.
      auto answered = std::make_shared<Answered>(Answered::Not);
      state.target->post(deal, [this, alive = m_alive, answered, id, post = *owed](Delivery delivery) {
        if (!*alive || *answered == Answered::Finally) return;
        if (*answered == Answered::Unconfirmed) {
          *answered = Answered::Finally;
          answeredLate(id, post, delivery);
          return;
        }
        *answered = delivery.status == DeliveryStatus::Unconfirmed ? Answered::Unconfirmed : Answered::Finally;
        posted(id, post, delivery);
      });
      return;
    }
    if (const auto marked = m_store.markDuplicate(owed->dealId, id); !marked) {
      state.notBeforeMs = m_clock.uptimeMs() + kStoreRetryMs;
      log(owed->sourceGroup, owed->sender, owed->text, LogKind::StoreFailed, because(marked.error), id);
      return;
    }
    log(owed->sourceGroup, owed->sender, owed->text, LogKind::RepeatedText, counted(m_parts.settings.duplicateMinutes),
        id);
  }
}

void RelayEngine::posted(const Text& targetId, const OwedPost& post, const Delivery& delivery) {
  TargetState& state = m_targets[targetId];
  state.posting = false;
  state.inFlight = 0;
  const std::uint64_t now = m_clock.uptimeMs();
  if (delivery.status == DeliveryStatus::Unavailable) {
    state.notBeforeMs = now + kUnavailableRetryMs;
    if (state.unavailable != delivery.detail) {
      log(post.sourceGroup, post.sender, post.text, LogKind::TargetUnavailable, because(delivery.detail), targetId);
    }
    state.unavailable = delivery.detail;
  } else if (delivery.status == DeliveryStatus::Refused) {
    state.unavailable.clear();
    refused(state, post, delivery);
  } else {
    // An unconfirmed post has most likely gone out: it counts as delivered,
    // so that it is never repeated, and the next deal goes on.
    state.unavailable.clear();
    state.refusals = 0;
    state.notBeforeMs = now + static_cast<std::uint64_t>(nextPauseMs());
    const bool unconfirmed = delivery.status == DeliveryStatus::Unconfirmed;
    const LogEntry done = row(post.sourceGroup, post.sender, post.text,
                              unconfirmed ? LogKind::Unconfirmed : LogKind::Posted, because(delivery.detail), targetId);
    const auto marked = m_store.markDelivered(post.dealId, targetId, textKey(post.dealText), wallNow(), &done);
    if (marked) {
      tell(done);
    } else {
      state.unsaved = post.dealId;
      log(post.sourceGroup, post.sender, post.text, unconfirmed ? LogKind::Unconfirmed : LogKind::PostedNotSaved,
          {.cause = delivery.detail, .count = 0, .saveError = marked.error}, targetId);
    }
  }
  if (m_running) wakeIn(static_cast<std::int64_t>(state.notBeforeMs - now));
}

void RelayEngine::refused(TargetState& state, const OwedPost& post, const Delivery& delivery) {
  // The target is there but will not take this one: a few more tries, then
  // the deals behind it go.
  const Text targetId = state.target->id();
  if (state.refusedDeal != post.dealId) state.refusals = 0;
  state.refusedDeal = post.dealId;
  const std::uint64_t now = m_clock.uptimeMs();
  constexpr int tries = std::size(kRefusedRetryPausesMs);
  if (state.refusals < tries) {
    const int pause = kRefusedRetryPausesMs[state.refusals++];
    state.notBeforeMs = now + static_cast<std::uint64_t>(pause);
    log(post.sourceGroup, post.sender, post.text, LogKind::PostRefused,
        {.cause = delivery.detail, .count = pause / 1000, .saveError = {}}, targetId);
    return;
  }
  state.refusals = 0;
  state.refusedDeal = 0;
  state.notBeforeMs = now + static_cast<std::uint64_t>(nextPauseMs());
  const auto marked = m_store.giveUp(targetId, post.dealId, delivery.detail);
  // Not taken: it is marked before anything else goes to this target.
  if (!marked) {
    state.unsavedGiveUp = post.dealId;
    state.unsavedGiveUpWhy = delivery.detail;
  }
  log(post.sourceGroup, post.sender, post.text, LogKind::PostGivenUp,
      {.cause = delivery.detail, .count = 0, .saveError = marked ? Text{} : marked.error}, targetId);
}

void RelayEngine::answeredLate(const Text& targetId, const OwedPost& post, const Delivery& delivery) {
  if (delivery.status == DeliveryStatus::Unconfirmed) return;
  const bool delivered = delivery.status == DeliveryStatus::Delivered;
  log(post.sourceGroup, post.sender, post.text, delivered ? LogKind::PostedLate : LogKind::FailedLate,
      because(delivery.detail), targetId);
}

void RelayEngine::dropExpired() {
  const std::int64_t expiry = expiryMs();
  if (expiry <= 0) return;
  // Accepted this long ago or more.
  const std::int64_t cutoff = wallNow() - expiry + 1;
  dropExpiredConversions(cutoff);
  for (auto& [id, state] : m_targets) dropExpiredPosts(state, cutoff);
}

void RelayEngine::dropExpiredConversions(std::int64_t cutoff) {
  // A conversion under way finishes first; its deal is caught at delivery.
  if (m_conversion) return;
  for (const StoredDeal& deal : m_store.convertingAcceptedBefore(cutoff)) {
    // It holds the deals behind it no longer.
    queueChanged();
    const IncomingDeal& in = deal.deal;
    ConversionRecord record{.state = DealState::Expired,
                            .attempts = deal.attempts,
                            .nextAttemptAtMs = 0,
                            .result = deal.result,
                            .targets = {}};
    if (const auto stored = m_store.recordConversion(deal.id, record); !stored) {
      log(in.sourceGroup, in.sender, in.text, LogKind::StoreFailed, because(stored.error));
      return;
    }
    log(in.sourceGroup, in.sender, in.text, LogKind::Expired, counted(m_parts.settings.rules.expireMinutes));
  }
}

void RelayEngine::dropExpiredPosts(TargetState& state, std::int64_t cutoff) {
  const Text id = state.target->id();
  for (const OwedPost& owed : m_store.owedAcceptedBefore(id, cutoff)) {
    // Under way or already posted: it is not dropped.
    if ((state.posting && owed.dealId == state.inFlight) || owed.dealId == state.unsaved ||
        owed.dealId == state.unsavedGiveUp)
      continue;
    if (const auto marked = m_store.markExpired(owed.dealId, id); !marked) {
      log(owed.sourceGroup, owed.sender, owed.text, LogKind::StoreFailed, because(marked.error), id);
      return;
    }
    log(owed.sourceGroup, owed.sender, owed.text, LogKind::Expired, counted(m_parts.settings.rules.expireMinutes), id);
  }
}

std::int64_t RelayEngine::expiryMs() const {
  return static_cast<std::int64_t>(std::max(m_parts.settings.rules.expireMinutes, 0)) * kMinuteMs;
}

bool RelayEngine::expired(std::int64_t acceptedAtMs) const {
  const int minutes = m_parts.settings.rules.expireMinutes;
  return minutes > 0 && wallNow() - acceptedAtMs >= static_cast<std::int64_t>(minutes) * kMinuteMs;
}

std::int64_t RelayEngine::quietMsLeft() const {
  const QuietHours& quiet = m_parts.settings.rules.quiet;
  if (!hasQuietHours(quiet)) return 0;
  const std::int64_t now = wallNow();
  const int left = quietSecondsLeft(quiet, m_parts.localTimeOfDay(now));
  // Less what has gone of the current second, so that the wake lands on the end.
  return left == 0 ? 0 : static_cast<std::int64_t>(left) * 1000 - ((now % 1000) + 1000) % 1000;
}

std::int64_t RelayEngine::nextPauseMs() const {
  const RelaySettings& settings = m_parts.settings;
  return pauseMs({.minSeconds = settings.sendIntervalSeconds,
                  .maxSeconds = std::max(settings.rules.sendIntervalMaxSeconds, settings.sendIntervalSeconds)},
                 m_parts.random);
}

void RelayEngine::log(const Text& sourceGroup, const Text& sender, const Text& dealText, LogKind kind,
                      const LogDetails& details, const Text& target) {
  const LogEntry entry = row(sourceGroup, sender, dealText, kind, details, target);
  m_store.addLog(entry);
  tell(entry);
}

LogEntry RelayEngine::row(const Text& sourceGroup, const Text& sender, const Text& dealText, LogKind kind,
                          const LogDetails& details, const Text& target) const {
  return {.atMs = wallNow(),
          .sourceGroup = sourceGroup,
          .sender = sender,
          .firstLine = firstLine(dealText),
          .what = logWords(kind, details),
          .target = target,
          .kind = kind};
}

void RelayEngine::tell(const LogEntry& entry) const {
  if (m_parts.onLog) m_parts.onLog(entry);
}

std::int64_t RelayEngine::wallNow() const { return m_parts.wallClock(); }

}  // namespace quellbo::relay
