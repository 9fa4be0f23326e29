#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/sqlite_database.h"
#include "platform/text.h"
#include "relay/relay_log.h"

namespace quellbo::relay {

// A deal as a source hands it over.
struct IncomingDeal {
  Text source;       // "记录文件", "OneBot", ...
  Text sourceGroup;  // the group it was taken from
  Text sender;
  // Taken once, such as "<group>:<message_id>"; empty when the source has
  // no such key.
  Text messageKey;
  Text text;
  // The addresses (UTF-8) of the deal's pictures, in order; stored with the
  // deal and fetched soon after.
  std::vector<std::string> pictureUrls{};
};

// A picture of a deal not fetched yet.
struct PictureToFetch {
  std::int64_t dealId = 0;
  int position = 0;  // from 1, in the deal's order
  std::string url;
};

// How fetching a picture ended.
struct PictureOutcome {
  int position = 0;
  bool fetched = false;
  std::string bytes;  // fetched
  Text failure;       // otherwise, in words
};

enum class DealState {
  Converting = 0,  // waiting for its (next) conversion attempt
  Queued = 1,      // converted, or posted as it stands: deliveries made
  Skipped = 2,     // not supported, and the setting skips it
  GivenUp = 3,     // the conversion kept failing
  Expired = 4,     // waited past the rules' expiry before it was converted
};

struct StoredDeal {
  std::int64_t id = 0;
  IncomingDeal deal;
  std::int64_t acceptedAtMs = 0;
  DealState state = DealState::Converting;
  int attempts = 0;
  std::int64_t nextAttemptAtMs = 0;
  // The text to post once queued; otherwise the last outcome in words.
  Text result;
};

// What one target still owes: the oldest deal it has not posted.
struct OwedPost {
  std::int64_t dealId = 0;
  Text text;      // what is posted: the converted text
  Text dealText;  // the deal as it came, which the duplicate window compares
  Text sourceGroup;
  Text sender;
  std::int64_t acceptedAtMs = 0;
  int pictureCount = 0;  // fetched or not: none spares asking for them
};

struct LogEntry {
  std::int64_t atMs = 0;  // wall clock, ms since 1970
  Text sourceGroup;
  Text sender;
  Text firstLine;
  Text what;  // the words, as logWords made them
  Text target;
  LogKind kind = LogKind::Note;
};

enum class AddOutcome { Added, Duplicate, Failed };

struct AddResult {
  AddOutcome outcome = AddOutcome::Failed;
  std::int64_t dealId = 0;
  Text error;
};

// How a conversion attempt ended, as the store keeps it.
struct ConversionRecord {
  DealState state = DealState::Converting;
  int attempts = 0;
  std::int64_t nextAttemptAtMs = 0;
  Text result;
  // Queued: the targets that now owe the deal.
  std::vector<Text> targets;
};

// How much one prune step does at most, so that each is short and commits.
struct PruneLimits {
  int rows = 200;                             // deals, or posts, forgotten
  std::int64_t pictureBytes = 32 << 20;       // picture bytes deleted
  int vacuumPages = 4096;                     // free pages given back
  std::int64_t rewriteBelowBytes = 32 << 20;  // a file made before it could shrink is rewritten below this
};

struct PruneStep {
  // Something was done: the next step may find more.
  bool more = false;
  data::SqliteResult result;
};

// The relay's durable queue, duplicate memory and log in one SQLite file.
// Every change is committed before the call returns. A change may bring the
// log row that says so: both land in one commit, or neither. A deal's picture
// bytes are deleted once no target owes the deal any more; the rest of the
// deal is kept a while (kKeepFinishedMs), so that its message key stays taken.
class RelayStore {
 public:
  static constexpr int kLogRows = 1000;
  static constexpr std::int64_t kKeepFinishedMs = 7LL * 24 * 60 * 60 * 1000;

  data::SqliteResult open(const Text& path);
  bool isOpen() const { return m_db.isOpen(); }
  void close();

  AddResult addDeal(const IncomingDeal& deal, std::int64_t nowMs, const LogEntry* row = nullptr);
  std::optional<StoredDeal> deal(std::int64_t id);
  // The oldest deal whose conversion attempt is due.
  std::optional<StoredDeal> nextConversion(std::int64_t nowMs);
  // When the earliest waiting conversion falls due.
  std::optional<std::int64_t> nextConversionAt();
  data::SqliteResult recordConversion(std::int64_t dealId, const ConversionRecord& record,
                                      const LogEntry* row = nullptr);

  // These deals' conversions, where still waiting for a later attempt, fall due now.
  data::SqliteResult retryNow(const std::vector<std::int64_t>& dealIds, std::int64_t nowMs);

  // The oldest deal the target still owes. While an older deal's conversion
  // is due by dueBy, nothing: the target keeps the order of acceptance.
  std::optional<OwedPost> nextOwed(const Text& target, std::int64_t dueBy = std::numeric_limits<std::int64_t>::min());
  // Delivered, with the text key that the duplicate window compares.
  data::SqliteResult markDelivered(std::int64_t dealId, const Text& target, const Text& textKey, std::int64_t nowMs,
                                   const LogEntry* row = nullptr);
  data::SqliteResult markDuplicate(std::int64_t dealId, const Text& target);
  // Dropped by the rules' expiry for this target.
  data::SqliteResult markExpired(std::int64_t dealId, const Text& target);
  // The target would not take the deal, and it is not tried again.
  data::SqliteResult giveUp(const Text& target, std::int64_t dealId, const Text& why);
  // How many deals any of the targets owes.
  std::int64_t owedCount(const std::vector<Text>& targets);
  // What the target owes of deals accepted before the time, oldest first.
  std::vector<OwedPost> owedAcceptedBefore(const Text& target, std::int64_t ms);
  // The earliest acceptance at or after the time of a deal still to convert
  // or owed to a target: when the next one expires.
  std::optional<std::int64_t> earliestWaitingAcceptedFrom(std::int64_t ms);
  // Deals still waiting for a conversion that came in before the time.
  std::vector<StoredDeal> convertingAcceptedBefore(std::int64_t ms);
  bool postedSince(const Text& target, const Text& textKey, std::int64_t sinceMs);
  // One short step of the cleaning, committed: deletes the picture bytes of
  // deals no target owes (from before they went at once), forgets such deals
  // accepted before the time and posts older than it, then gives the file's
  // free pages back. Repeat while it says more.
  PruneStep pruneStep(std::int64_t forgetBeforeMs, const PruneLimits& limits = {});

  // The pictures not fetched yet of the oldest deal that has any.
  std::vector<PictureToFetch> nextPicturesToFetch();
  data::SqliteResult recordPictures(std::int64_t dealId, const std::vector<PictureOutcome>& outcomes);
  // Whether some picture of the deal is still to be fetched.
  bool picturesPending(std::int64_t dealId);
  // The bytes of the deal's fetched pictures, in order; this deal's alone.
  std::vector<std::string> pictures(std::int64_t dealId);

  data::SqliteResult addLog(const LogEntry& entry);
  // The last rows, oldest first.
  std::vector<LogEntry> log(int limit = kLogRows);

 private:
  // A statement prepared once and kept, reset when its use ends so that no
  // read stays open.
  class Kept {
   public:
    explicit Kept(data::SqliteStatement& statement) : m_statement(statement) {}
    ~Kept() { m_statement.reset(); }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    data::SqliteStatement& bind(int index, std::int64_t value) { return m_statement.bind(index, value); }
    data::SqliteStatement& bind(int index, const Text& value) { return m_statement.bind(index, value); }
    data::SqliteStatement& bindInPlace(int index, std::string_view bytes) {
      return m_statement.bindInPlace(index, bytes);
    }
    data::SqliteStatement& bindNull(int index) { return m_statement.bindNull(index); }
    data::StepOutcome step() { return m_statement.step(); }
    data::SqliteResult run() { return m_statement.run(); }
    void reset() { m_statement.reset(); }
    std::int64_t integer(int column) const { return m_statement.integer(column); }
    Text text(int column) const { return m_statement.text(column); }
    bool isNull(int column) const { return m_statement.isNull(column); }
    data::SqliteStatement& statement() { return m_statement; }

   private:
    data::SqliteStatement& m_statement;
  };
  Kept kept(const Text& sql);
  data::SqliteResult createSchema();
  data::SqliteResult addColumn(const char* table, const char* column, const char* definition);
  // Within a transaction: the target is done with the deal.
  data::SqliteResult finishDelivery(std::int64_t dealId, const Text& target, int state, const Text& why = {});
  // Within a transaction: deletes the deal's picture bytes if no target
  // owes it any more; adds what was deleted to m_droppedBytes.
  data::SqliteResult dropPicturesIfDone(std::int64_t dealId);
  // After the commit: the memory that posting large pictures took goes back.
  void afterPicturesDropped();
  PruneStep dropPicturesOfDoneDeals(const PruneLimits& limits);
  PruneStep shrink(const PruneLimits& limits);
  // Inside a transaction.
  data::SqliteResult insertLog(const LogEntry& entry);

  data::SqliteDatabase m_db;
  // Finalized before the database closes.
  std::unordered_map<Text, data::SqliteStatement> m_statements;
  data::SqliteStatement m_unprepared;  // what a failed prepare gave, to report its error
  std::int64_t m_droppedBytes = 0;
};

}  // namespace quellbo::relay
