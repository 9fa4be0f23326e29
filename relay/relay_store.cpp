#include "relay/relay_store.h"

#include "platform/process.h"

namespace quellbo::relay {

using data::SqliteResult;
using data::SqliteStatement;
using data::SqliteTransaction;
using data::StepOutcome;

namespace {

constexpr std::int64_t kSchemaVersion = 1;

// Deliveries: what each target owes, and what became of it. Every state
// but Owed is done.
enum class DeliveryState { Owed = 0, Delivered = 1, Duplicate = 2, Expired = 3, GivenUp = 4 };

constexpr const char* kSchema = R"(
CREATE TABLE deals(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source BLOB NOT NULL,
  source_group BLOB NOT NULL,
  sender BLOB NOT NULL,
  message_key BLOB UNIQUE,
  text BLOB NOT NULL,
  accepted_at INTEGER NOT NULL,
  state INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  next_attempt_at INTEGER NOT NULL,
  result BLOB NOT NULL DEFAULT x''
);
CREATE INDEX deals_waiting ON deals(state, next_attempt_at);
CREATE TABLE deliveries(
  deal_id INTEGER NOT NULL REFERENCES deals(id) ON DELETE CASCADE,
  target BLOB NOT NULL,
  state INTEGER NOT NULL,
  why BLOB NOT NULL DEFAULT x'',
  PRIMARY KEY(target, deal_id)
) WITHOUT ROWID;
CREATE TABLE posts(
  target BLOB NOT NULL,
  text_key BLOB NOT NULL,
  posted_at INTEGER NOT NULL
);
CREATE INDEX posts_by_text ON posts(target, text_key, posted_at);
CREATE TABLE log(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at INTEGER NOT NULL,
  source_group BLOB NOT NULL,
  sender BLOB NOT NULL,
  first_line BLOB NOT NULL,
  what BLOB NOT NULL,
  target BLOB NOT NULL,
  kind INTEGER NOT NULL DEFAULT 0
);
)";

// Pictures: fetched soon after their deal was accepted; their bytes are
// deleted (Dropped) once no target owes the deal, the rest is forgotten with
// the deal.
enum class PictureState { Pending = 0, Fetched = 1, Failed = 2, Dropped = 3 };

// Picture bytes deleted together from this much on had been read for a post
// a moment ago: the memory that took is handed back.
constexpr std::int64_t kGiveMemoryBackFromBytes = 1 << 20;

// Whether the deal ?1 is done: converted or dropped (not converting, state
// ?2), and owed (state ?3) by no target.
constexpr const char* kDealDone =
    "EXISTS (SELECT 1 FROM deals d WHERE d.id = ?1 AND d.state != ?2) AND NOT EXISTS "
    "(SELECT 1 FROM deliveries v WHERE v.deal_id = ?1 AND v.state = ?3)";

constexpr const char* kPictures = R"(
CREATE TABLE IF NOT EXISTS pictures(
  deal_id INTEGER NOT NULL REFERENCES deals(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  url BLOB NOT NULL,
  state INTEGER NOT NULL DEFAULT 0,
  bytes BLOB NOT NULL DEFAULT x'',
  failure BLOB NOT NULL DEFAULT x'',
  PRIMARY KEY(deal_id, position)
);
CREATE INDEX IF NOT EXISTS pictures_pending ON pictures(state, deal_id);
)";

constexpr const char* kOwedIndex =
    "CREATE INDEX IF NOT EXISTS deliveries_by_state ON deliveries(target, state, deal_id)";

constexpr const char* kDealColumns =
    "id, source, source_group, sender, message_key, text, accepted_at, state, attempts, next_attempt_at, result";

StoredDeal readDeal(const SqliteStatement& row) {
  StoredDeal deal;
  deal.id = row.integer(0);
  deal.deal = {.source = row.text(1),
               .sourceGroup = row.text(2),
               .sender = row.text(3),
               .messageKey = row.text(4),
               .text = row.text(5)};
  deal.acceptedAtMs = row.integer(6);
  deal.state = static_cast<DealState>(row.integer(7));
  deal.attempts = static_cast<int>(row.integer(8));
  deal.nextAttemptAtMs = row.integer(9);
  deal.result = row.text(10);
  return deal;
}

std::optional<StoredDeal> firstDeal(SqliteStatement& statement) {
  if (statement.step() != StepOutcome::Row) return std::nullopt;
  return readDeal(statement);
}

}  // namespace

SqliteResult RelayStore::open(const Text& path) {
  m_statements.clear();
  if (SqliteResult r = m_db.open(path); !r) return r;
  const std::int64_t version = m_db.userVersion();
  if (version != kSchemaVersion && version != 0) {
    close();
    return {.ok = false, .error = "unknown relay database version " + std::to_string(version)};
  }
  // Databases from before log rows had kinds read their rows as notes.
  SqliteResult opened =
      version == kSchemaVersion ? addColumn("log", "kind", "INTEGER NOT NULL DEFAULT 0") : createSchema();
  if (opened) opened = addColumn("deliveries", "why", "BLOB NOT NULL DEFAULT x''");
  // What a target owes is found without reading what it has delivered;
  // a database made before the index or the pictures gets them here.
  if (opened) opened = m_db.execute(kOwedIndex);
  if (opened) opened = m_db.execute(kPictures);
  if (!opened) close();
  return opened;
}

void RelayStore::close() {
  m_statements.clear();
  m_unprepared = {};
  m_droppedBytes = 0;
  m_db.close();
}

RelayStore::Kept RelayStore::kept(const Text& sql) {
  const auto found = m_statements.find(sql);
  if (found != m_statements.end()) {
    found->second.reset();
    return Kept(found->second);
  }
  SqliteStatement statement = m_db.prepare(sql);
  if (!statement.valid()) {
    m_unprepared = std::move(statement);
    return Kept(m_unprepared);
  }
  return Kept(m_statements.emplace(sql, std::move(statement)).first->second);
}

SqliteResult RelayStore::createSchema() {
  SqliteTransaction transaction(m_db);
  if (!transaction.started()) return transaction.started();
  if (SqliteResult r = m_db.execute(kSchema); !r) return r;
  if (SqliteResult r = m_db.setUserVersion(kSchemaVersion); !r) return r;
  return transaction.commit();
}

SqliteResult RelayStore::addColumn(const char* table, const char* column, const char* definition) {
  // Names from this file: written into the query, since a bound text is a blob here.
  SqliteStatement has =
      m_db.prepare(Text("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = '" + column + "'");
  if (has.step() == StepOutcome::Row) return {};
  return m_db.execute(Text("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + definition);
}

AddResult RelayStore::addDeal(const IncomingDeal& deal, std::int64_t nowMs, const LogEntry* row) {
  // The deal and its pictures' addresses land together: a crash after the
  // source let go of it loses neither.
  SqliteTransaction transaction(m_db);
  if (!transaction.started()) return {.outcome = AddOutcome::Failed, .error = transaction.started().error};
  Kept insert = kept(
      "INSERT INTO deals(source, source_group, sender, message_key, text, accepted_at, state, next_attempt_at) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, deal.source).bind(2, deal.sourceGroup).bind(3, deal.sender);
  if (deal.messageKey.empty()) {
    insert.bindNull(4);
  } else {
    insert.bind(4, deal.messageKey);
  }
  insert.bind(5, deal.text).bind(6, nowMs).bind(7, static_cast<std::int64_t>(DealState::Converting)).bind(8, nowMs);
  if (SqliteResult r = insert.run(); !r) {
    // The key's unique index is the only constraint a valid deal can break.
    const bool taken = !deal.messageKey.empty() && r.error.find("UNIQUE") != Text::npos;
    return {.outcome = taken ? AddOutcome::Duplicate : AddOutcome::Failed, .error = r.error};
  }
  const std::int64_t dealId = m_db.lastInsertId();
  Kept picture = kept("INSERT INTO pictures(deal_id, position, url, state) VALUES(?, ?, ?, ?)");
  std::int64_t position = 0;
  for (const std::string& url : deal.pictureUrls) {
    picture.reset();
    picture.bind(1, dealId).bind(2, ++position).bind(3, url).bind(4, static_cast<std::int64_t>(PictureState::Pending));
    if (SqliteResult r = picture.run(); !r) return {.outcome = AddOutcome::Failed, .error = r.error};
  }
  if (row != nullptr) {
    if (SqliteResult r = insertLog(*row); !r) return {.outcome = AddOutcome::Failed, .error = r.error};
  }
  if (SqliteResult r = transaction.commit(); !r) return {.outcome = AddOutcome::Failed, .error = r.error};
  return {.outcome = AddOutcome::Added, .dealId = dealId, .error = {}};
}

std::optional<StoredDeal> RelayStore::deal(std::int64_t id) {
  Kept select = kept(Text("SELECT ") + kDealColumns + " FROM deals WHERE id = ?");
  select.bind(1, id);
  return firstDeal(select.statement());
}

std::optional<StoredDeal> RelayStore::nextConversion(std::int64_t nowMs) {
  Kept select =
      kept(Text("SELECT ") + kDealColumns + " FROM deals WHERE state = ? AND next_attempt_at <= ? ORDER BY id LIMIT 1");
  select.bind(1, static_cast<std::int64_t>(DealState::Converting)).bind(2, nowMs);
  return firstDeal(select.statement());
}

std::optional<std::int64_t> RelayStore::nextConversionAt() {
  Kept select = kept("SELECT MIN(next_attempt_at) FROM deals WHERE state = ?");
  select.bind(1, static_cast<std::int64_t>(DealState::Converting));
  if (select.step() != StepOutcome::Row || select.isNull(0)) return std::nullopt;
  return select.integer(0);
}

SqliteResult RelayStore::recordConversion(std::int64_t dealId, const ConversionRecord& record, const LogEntry* row) {
  // The deal's new state and what the targets now owe land together, so a
  // crash between them cannot lose the deliveries.
  SqliteTransaction transaction(m_db);
  if (!transaction.started()) return transaction.started();
  Kept update = kept("UPDATE deals SET state = ?, attempts = ?, next_attempt_at = ?, result = ? WHERE id = ?");
  update.bind(1, static_cast<std::int64_t>(record.state))
      .bind(2, static_cast<std::int64_t>(record.attempts))
      .bind(3, record.nextAttemptAtMs)
      .bind(4, record.result)
      .bind(5, dealId);
  if (SqliteResult r = update.run(); !r) return r;
  Kept owe = kept("INSERT OR IGNORE INTO deliveries(deal_id, target, state) VALUES(?, ?, ?)");
  for (const Text& target : record.targets) {
    owe.reset();
    owe.bind(1, dealId).bind(2, target).bind(3, static_cast<std::int64_t>(DeliveryState::Owed));
    if (SqliteResult r = owe.run(); !r) return r;
  }
  if (row != nullptr) {
    if (SqliteResult r = insertLog(*row); !r) return r;
  }
  // Skipped, given up, expired, or no target to owe it: its pictures go now.
  if (SqliteResult r = dropPicturesIfDone(dealId); !r) return r;
  if (SqliteResult r = transaction.commit(); !r) return r;
  afterPicturesDropped();
  return {};
}

SqliteResult RelayStore::retryNow(const std::vector<std::int64_t>& dealIds, std::int64_t nowMs) {
  SqliteTransaction transaction(m_db);
  if (!transaction.started()) return transaction.started();
  Kept update = kept("UPDATE deals SET next_attempt_at = ?1 WHERE id = ?3 AND state = ?2 AND next_attempt_at > ?1");
  for (const std::int64_t id : dealIds) {
    update.reset();
    update.bind(1, nowMs).bind(2, static_cast<std::int64_t>(DealState::Converting)).bind(3, id);
    if (SqliteResult r = update.run(); !r) return r;
  }
  return transaction.commit();
}

std::optional<OwedPost> RelayStore::nextOwed(const Text& target, std::int64_t dueBy) {
  Kept select = kept(
      "SELECT d.id, d.result, d.source_group, d.sender, d.accepted_at, d.text, (SELECT COUNT(*) FROM pictures p "
      "WHERE p.deal_id = d.id) FROM deliveries v JOIN deals d ON d.id = v.deal_id WHERE v.target = ?1 AND v.state = ?2 "
      "ORDER BY v.deal_id LIMIT 1");
  select.bind(1, target).bind(2, static_cast<std::int64_t>(DeliveryState::Owed));
  if (select.step() != StepOutcome::Row) return std::nullopt;
  Kept older = kept("SELECT 1 FROM deals WHERE id < ? AND state = ? AND next_attempt_at <= ? LIMIT 1");
  older.bind(1, select.integer(0)).bind(2, static_cast<std::int64_t>(DealState::Converting)).bind(3, dueBy);
  if (older.step() == StepOutcome::Row) return std::nullopt;
  return OwedPost{.dealId = select.integer(0),
                  .text = select.text(1),
                  .dealText = select.text(5),
                  .sourceGroup = select.text(2),
                  .sender = select.text(3),
                  .acceptedAtMs = select.integer(4),
                  .pictureCount = static_cast<int>(select.integer(6))};
}

SqliteResult RelayStore::markDelivered(std::int64_t dealId, const Text& target, const Text& textKey, std::int64_t nowMs,
                                       const LogEntry* row) {
  SqliteTransaction transaction(m_db);
  if (!transaction.started()) return transaction.started();
  Kept insert = kept("INSERT INTO posts(target, text_key, posted_at) VALUES(?, ?, ?)");
  insert.bind(1, target).bind(2, textKey).bind(3, nowMs);
  if (SqliteResult r = insert.run(); !r) return r;
  if (SqliteResult r = finishDelivery(dealId, target, static_cast<int>(DeliveryState::Delivered)); !r) return r;
  if (row != nullptr) {
    if (SqliteResult r = insertLog(*row); !r) return r;
  }
  if (SqliteResult r = transaction.commit(); !r) return r;
  afterPicturesDropped();
  return {};
}

SqliteResult RelayStore::finishDelivery(std::int64_t dealId, const Text& target, int state, const Text& why) {
  Kept update = kept("UPDATE deliveries SET state = ?, why = ? WHERE deal_id = ? AND target = ?");
  update.bind(1, static_cast<std::int64_t>(state)).bind(2, why).bind(3, dealId).bind(4, target);
  if (SqliteResult r = update.run(); !r) return r;
  return dropPicturesIfDone(dealId);
}

SqliteResult RelayStore::dropPicturesIfDone(std::int64_t dealId) {
  Kept size = kept(Text("SELECT COUNT(*), TOTAL(length(bytes)) FROM pictures WHERE deal_id = ?1 AND state IN (?4, ?5) "
                        "AND ") +
                   kDealDone);
  size.bind(1, dealId)
      .bind(2, static_cast<std::int64_t>(DealState::Converting))
      .bind(3, static_cast<std::int64_t>(DeliveryState::Owed))
      .bind(4, static_cast<std::int64_t>(PictureState::Pending))
      .bind(5, static_cast<std::int64_t>(PictureState::Fetched));
  if (size.step() != StepOutcome::Row) return {.ok = false, .error = size.statement().error()};
  if (size.integer(0) == 0) return {};
  const std::int64_t bytes = size.integer(1);
  size.reset();
  // What was never fetched is not fetched now either.
  Kept drop = kept("UPDATE pictures SET state = ?2, bytes = x'' WHERE deal_id = ?1 AND state IN (?3, ?4)");
  drop.bind(1, dealId)
      .bind(2, static_cast<std::int64_t>(PictureState::Dropped))
      .bind(3, static_cast<std::int64_t>(PictureState::Pending))
      .bind(4, static_cast<std::int64_t>(PictureState::Fetched));
  if (SqliteResult r = drop.run(); !r) return r;
  m_droppedBytes += bytes;
  return {};
}

void RelayStore::afterPicturesDropped() {
  // The deal's last post is over: the heap that its pictures took while
  // they were read, copied and sent goes back to the system.
  if (m_droppedBytes >= kGiveMemoryBackFromBytes) platform::releaseFreedMemory();
  m_droppedBytes = 0;
}

namespace {

// Runs the store's change in a transaction of its own.
template <typename Change>
SqliteResult inTransaction(data::SqliteDatabase& db, Change change) {
  SqliteTransaction transaction(db);
  if (!transaction.started()) return transaction.started();
  if (SqliteResult r = change(); !r) return r;
  return transaction.commit();
}

}  // namespace

SqliteResult RelayStore::markDuplicate(std::int64_t dealId, const Text& target) {
  const SqliteResult r =
      inTransaction(m_db, [&] { return finishDelivery(dealId, target, static_cast<int>(DeliveryState::Duplicate)); });
  if (r) afterPicturesDropped();
  return r;
}

SqliteResult RelayStore::markExpired(std::int64_t dealId, const Text& target) {
  const SqliteResult r =
      inTransaction(m_db, [&] { return finishDelivery(dealId, target, static_cast<int>(DeliveryState::Expired)); });
  if (r) afterPicturesDropped();
  return r;
}

SqliteResult RelayStore::giveUp(const Text& target, std::int64_t dealId, const Text& why) {
  const SqliteResult r = inTransaction(
      m_db, [&] { return finishDelivery(dealId, target, static_cast<int>(DeliveryState::GivenUp), why); });
  if (r) afterPicturesDropped();
  return r;
}

std::int64_t RelayStore::owedCount(const std::vector<Text>& targets) {
  if (targets.empty()) return 0;
  Text sql = "SELECT COUNT(DISTINCT deal_id) FROM deliveries WHERE state = ?1 AND target IN (?2";
  for (std::size_t i = 1; i < targets.size(); ++i) sql += ", ?" + std::to_string(i + 2);
  SqliteStatement count = m_db.prepare(sql + ")");
  count.bind(1, static_cast<std::int64_t>(DeliveryState::Owed));
  for (std::size_t i = 0; i < targets.size(); ++i) count.bind(static_cast<int>(i + 2), targets[i]);
  return count.step() == StepOutcome::Row ? count.integer(0) : 0;
}

std::vector<OwedPost> RelayStore::owedAcceptedBefore(const Text& target, std::int64_t ms) {
  Kept select = kept(
      "SELECT d.id, d.result, d.source_group, d.sender, d.accepted_at, d.text, (SELECT COUNT(*) FROM pictures p "
      "WHERE p.deal_id = d.id) FROM deliveries v JOIN deals d ON d.id = v.deal_id WHERE v.target = ?1 AND v.state = ?2 "
      "AND d.accepted_at < ?3 ORDER BY v.deal_id");
  select.bind(1, target).bind(2, static_cast<std::int64_t>(DeliveryState::Owed)).bind(3, ms);
  std::vector<OwedPost> owed;
  while (select.step() == StepOutcome::Row) {
    owed.push_back({.dealId = select.integer(0),
                    .text = select.text(1),
                    .dealText = select.text(5),
                    .sourceGroup = select.text(2),
                    .sender = select.text(3),
                    .acceptedAtMs = select.integer(4),
                    .pictureCount = static_cast<int>(select.integer(6))});
  }
  return owed;
}

std::optional<std::int64_t> RelayStore::earliestWaitingAcceptedFrom(std::int64_t ms) {
  Kept select = kept(
      "SELECT MIN(accepted_at) FROM deals d WHERE accepted_at >= ?1 AND (state = ?2 OR EXISTS "
      "(SELECT 1 FROM deliveries v WHERE v.deal_id = d.id AND v.state = ?3))");
  select.bind(1, ms)
      .bind(2, static_cast<std::int64_t>(DealState::Converting))
      .bind(3, static_cast<std::int64_t>(DeliveryState::Owed));
  if (select.step() != StepOutcome::Row || select.isNull(0)) return std::nullopt;
  return select.integer(0);
}

std::vector<StoredDeal> RelayStore::convertingAcceptedBefore(std::int64_t ms) {
  SqliteStatement select =
      m_db.prepare(Text("SELECT ") + kDealColumns + " FROM deals WHERE state = ? AND accepted_at < ? ORDER BY id");
  select.bind(1, static_cast<std::int64_t>(DealState::Converting)).bind(2, ms);
  std::vector<StoredDeal> deals;
  while (select.step() == StepOutcome::Row) deals.push_back(readDeal(select));
  return deals;
}

bool RelayStore::postedSince(const Text& target, const Text& textKey, std::int64_t sinceMs) {
  Kept select = kept("SELECT 1 FROM posts WHERE target = ? AND text_key = ? AND posted_at >= ? LIMIT 1");
  select.bind(1, target).bind(2, textKey).bind(3, sinceMs);
  return select.step() == StepOutcome::Row;
}

PruneStep RelayStore::pruneStep(std::int64_t forgetBeforeMs, const PruneLimits& limits) {
  // One kind of work per step, the first that finds any; a step that does
  // none ends the round.
  if (PruneStep step = dropPicturesOfDoneDeals(limits); step.more || !step.result) return step;
  {
    // Their pictures went in the steps before: each row is small.
    Kept deals = kept(
        "DELETE FROM deals WHERE id IN (SELECT id FROM deals WHERE accepted_at < ?1 AND state != ?2 AND NOT EXISTS "
        "(SELECT 1 FROM deliveries v WHERE v.deal_id = deals.id AND v.state = ?3) ORDER BY id LIMIT ?4)");
    deals.bind(1, forgetBeforeMs)
        .bind(2, static_cast<std::int64_t>(DealState::Converting))
        .bind(3, static_cast<std::int64_t>(DeliveryState::Owed))
        .bind(4, static_cast<std::int64_t>(limits.rows));
    if (SqliteResult r = deals.run(); !r) return {.more = false, .result = r};
    if (m_db.changes() > 0) return {.more = true, .result = {}};
  }
  {
    Kept posts = kept("DELETE FROM posts WHERE rowid IN (SELECT rowid FROM posts WHERE posted_at < ? LIMIT ?)");
    posts.bind(1, forgetBeforeMs).bind(2, static_cast<std::int64_t>(limits.rows));
    if (SqliteResult r = posts.run(); !r) return {.more = false, .result = r};
    if (m_db.changes() > 0) return {.more = true, .result = {}};
  }
  return shrink(limits);
}

PruneStep RelayStore::dropPicturesOfDoneDeals(const PruneLimits& limits) {
  // Deals done before their pictures were deleted at once, in files from
  // before that. Up to the byte limit, but at least one picture.
  SqliteTransaction transaction(m_db);
  if (!transaction.started()) return {.more = false, .result = transaction.started()};
  std::vector<std::int64_t> rows;
  {
    Kept select = kept(
        "SELECT p.rowid, length(p.bytes) FROM pictures p JOIN deals d ON d.id = p.deal_id WHERE p.state IN (?1, ?2) "
        "AND d.state != ?3 AND NOT EXISTS (SELECT 1 FROM deliveries v WHERE v.deal_id = p.deal_id AND v.state = ?4) "
        "ORDER BY p.rowid LIMIT ?5");
    select.bind(1, static_cast<std::int64_t>(PictureState::Pending))
        .bind(2, static_cast<std::int64_t>(PictureState::Fetched))
        .bind(3, static_cast<std::int64_t>(DealState::Converting))
        .bind(4, static_cast<std::int64_t>(DeliveryState::Owed))
        .bind(5, static_cast<std::int64_t>(limits.rows));
    std::int64_t bytes = 0;
    StepOutcome outcome = StepOutcome::Done;
    while (bytes < limits.pictureBytes && (outcome = select.step()) == StepOutcome::Row) {
      rows.push_back(select.integer(0));
      bytes += select.integer(1);
    }
    if (outcome == StepOutcome::Failed)
      return {.more = false, .result = {.ok = false, .error = select.statement().error()}};
  }
  if (rows.empty()) return {};
  Kept drop = kept("UPDATE pictures SET state = ?, bytes = x'' WHERE rowid = ?");
  for (const std::int64_t row : rows) {
    drop.reset();
    drop.bind(1, static_cast<std::int64_t>(PictureState::Dropped)).bind(2, row);
    if (SqliteResult r = drop.run(); !r) return {.more = false, .result = r};
  }
  return {.more = true, .result = transaction.commit()};
}

PruneStep RelayStore::shrink(const PruneLimits& limits) {
  const std::int64_t free = m_db.pragmaNumber("freelist_count");
  if (m_db.shrinks()) {
    if (free <= 0) return {};
    return {.more = true, .result = m_db.incrementalVacuum(limits.vacuumPages)};
  }
  // A file made before files could shrink is rewritten once, when that is
  // quick: when little of it is in use, after the pictures went.
  const std::int64_t used = (m_db.pragmaNumber("page_count") - free) * m_db.pragmaNumber("page_size");
  if (used > limits.rewriteBelowBytes) return {};
  return {.more = true, .result = m_db.vacuumToShrink()};
}

std::vector<PictureToFetch> RelayStore::nextPicturesToFetch() {
  Kept select = kept(
      "SELECT deal_id, position, url FROM pictures WHERE state = ?1 AND deal_id = "
      "(SELECT MIN(deal_id) FROM pictures WHERE state = ?1) ORDER BY position");
  select.bind(1, static_cast<std::int64_t>(PictureState::Pending));
  std::vector<PictureToFetch> pictures;
  while (select.step() == StepOutcome::Row) {
    pictures.push_back(
        {.dealId = select.integer(0), .position = static_cast<int>(select.integer(1)), .url = select.text(2)});
  }
  return pictures;
}

SqliteResult RelayStore::recordPictures(std::int64_t dealId, const std::vector<PictureOutcome>& outcomes) {
  SqliteTransaction transaction(m_db);
  if (!transaction.started()) return transaction.started();
  // A deal done meanwhile keeps nothing.
  Kept update =
      kept("UPDATE pictures SET state = ?, bytes = ?, failure = ? WHERE deal_id = ? AND position = ? AND state = ?");
  for (const PictureOutcome& outcome : outcomes) {
    update.reset();
    update.bind(1, static_cast<std::int64_t>(outcome.fetched ? PictureState::Fetched : PictureState::Failed))
        .bindInPlace(2, outcome.bytes)
        .bind(3, outcome.failure)
        .bind(4, dealId)
        .bind(5, static_cast<std::int64_t>(outcome.position))
        .bind(6, static_cast<std::int64_t>(PictureState::Pending));
    if (SqliteResult r = update.run(); !r) return r;
  }
  return transaction.commit();
}

bool RelayStore::picturesPending(std::int64_t dealId) {
  Kept select = kept("SELECT 1 FROM pictures WHERE deal_id = ? AND state = ? LIMIT 1");
  select.bind(1, dealId).bind(2, static_cast<std::int64_t>(PictureState::Pending));
  return select.step() == StepOutcome::Row;
}

std::vector<std::string> RelayStore::pictures(std::int64_t dealId) {
  std::vector<std::int64_t> rows;
  {
    Kept select = kept("SELECT rowid FROM pictures WHERE deal_id = ? AND state = ? ORDER BY position");
    select.bind(1, dealId).bind(2, static_cast<std::int64_t>(PictureState::Fetched));
    while (select.step() == StepOutcome::Row) rows.push_back(select.integer(0));
  }
  // Straight into their strings: no copy of a picture passes through SQLite.
  std::vector<std::string> pictures;
  pictures.reserve(rows.size());
  for (const std::int64_t row : rows) {
    std::string bytes;
    if (m_db.readBlob("pictures", "bytes", row, bytes)) pictures.push_back(std::move(bytes));
  }
  return pictures;
}

SqliteResult RelayStore::addLog(const LogEntry& entry) {
  SqliteTransaction transaction(m_db);
  if (!transaction.started()) return transaction.started();
  if (SqliteResult r = insertLog(entry); !r) return r;
  return transaction.commit();
}

SqliteResult RelayStore::insertLog(const LogEntry& entry) {
  Kept insert =
      kept("INSERT INTO log(at, source_group, sender, first_line, what, target, kind) VALUES(?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, entry.atMs)
      .bind(2, entry.sourceGroup)
      .bind(3, entry.sender)
      .bind(4, entry.firstLine)
      .bind(5, entry.what)
      .bind(6, entry.target)
      .bind(7, static_cast<std::int64_t>(entry.kind));
  if (SqliteResult r = insert.run(); !r) return r;
  Kept trim = kept("DELETE FROM log WHERE id <= (SELECT MAX(id) FROM log) - ?");
  trim.bind(1, static_cast<std::int64_t>(kLogRows));
  return trim.run();
}

std::vector<LogEntry> RelayStore::log(int limit) {
  Kept select = kept(
      "SELECT at, source_group, sender, first_line, what, target, kind FROM "
      "(SELECT * FROM log ORDER BY id DESC LIMIT ?) ORDER BY id");
  select.bind(1, static_cast<std::int64_t>(limit));
  std::vector<LogEntry> entries;
  while (select.step() == StepOutcome::Row) {
    entries.push_back({.atMs = select.integer(0),
                       .sourceGroup = select.text(1),
                       .sender = select.text(2),
                       .firstLine = select.text(3),
                       .what = select.text(4),
                       .target = select.text(5),
                       .kind = static_cast<LogKind>(select.integer(6))});
  }
  return entries;
}

}  // namespace quellbo::relay
