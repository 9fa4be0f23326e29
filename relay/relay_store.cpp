#include "relay/relay_store.h"

namespace quellbo::relay {

using data::SqliteResult;
using data::SqliteStatement;
using data::SqliteTransaction;
using data::StepOutcome;

namespace {

constexpr std::int64_t kSchemaVersion = 1;

// Deliveries: what each target owes, and what became of it.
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

// Pictures: fetched soon after their deal was accepted, forgotten with it.
enum class PictureState { Pending = 0, Fetched = 1, Failed = 2 };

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
  SqliteResult opened = version == kSchemaVersion ? addLogKind() : createSchema();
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

SqliteResult RelayStore::addLogKind() {
  // Databases from before log rows had kinds: their rows read as notes.
  SqliteStatement has = m_db.prepare("SELECT 1 FROM pragma_table_info('log') WHERE name = 'kind'");
  if (has.step() == StepOutcome::Row) return {};
  return m_db.execute("ALTER TABLE log ADD COLUMN kind INTEGER NOT NULL DEFAULT 0");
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
  return transaction.commit();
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
  Kept update = kept("UPDATE deliveries SET state = ? WHERE deal_id = ? AND target = ?");
  update.bind(1, static_cast<std::int64_t>(DeliveryState::Delivered)).bind(2, dealId).bind(3, target);
  if (SqliteResult r = update.run(); !r) return r;
  Kept insert = kept("INSERT INTO posts(target, text_key, posted_at) VALUES(?, ?, ?)");
  insert.bind(1, target).bind(2, textKey).bind(3, nowMs);
  if (SqliteResult r = insert.run(); !r) return r;
  if (row != nullptr) {
    if (SqliteResult r = insertLog(*row); !r) return r;
  }
  return transaction.commit();
}

namespace {

SqliteResult markDelivery(data::SqliteDatabase& db, std::int64_t dealId, const Text& target, DeliveryState state) {
  SqliteStatement update = db.prepare("UPDATE deliveries SET state = ? WHERE deal_id = ? AND target = ?");
  update.bind(1, static_cast<std::int64_t>(state)).bind(2, dealId).bind(3, target);
  return update.run();
}

}  // namespace

SqliteResult RelayStore::markDuplicate(std::int64_t dealId, const Text& target) {
  return markDelivery(m_db, dealId, target, DeliveryState::Duplicate);
}

SqliteResult RelayStore::markExpired(std::int64_t dealId, const Text& target) {
  return markDelivery(m_db, dealId, target, DeliveryState::Expired);
}

SqliteResult RelayStore::markGivenUp(std::int64_t dealId, const Text& target) {
  return markDelivery(m_db, dealId, target, DeliveryState::GivenUp);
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

SqliteResult RelayStore::forgetBefore(std::int64_t ms) {
  SqliteTransaction transaction(m_db);
  if (!transaction.started()) return transaction.started();
  Kept deals = kept(
      "DELETE FROM deals WHERE accepted_at < ?1 AND state != ?2 AND NOT EXISTS "
      "(SELECT 1 FROM deliveries v WHERE v.deal_id = deals.id AND v.state = ?3)");
  deals.bind(1, ms)
      .bind(2, static_cast<std::int64_t>(DealState::Converting))
      .bind(3, static_cast<std::int64_t>(DeliveryState::Owed));
  if (SqliteResult r = deals.run(); !r) return r;
  Kept posts = kept("DELETE FROM posts WHERE posted_at < ?");
  posts.bind(1, ms);
  if (SqliteResult r = posts.run(); !r) return r;
  return transaction.commit();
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
  Kept update = kept("UPDATE pictures SET state = ?, bytes = ?, failure = ? WHERE deal_id = ? AND position = ?");
  for (const PictureOutcome& outcome : outcomes) {
    update.reset();
    update.bind(1, static_cast<std::int64_t>(outcome.fetched ? PictureState::Fetched : PictureState::Failed))
        .bind(2, outcome.bytes)
        .bind(3, outcome.failure)
        .bind(4, dealId)
        .bind(5, static_cast<std::int64_t>(outcome.position));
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
  Kept select = kept("SELECT bytes FROM pictures WHERE deal_id = ? AND state = ? ORDER BY position");
  select.bind(1, dealId).bind(2, static_cast<std::int64_t>(PictureState::Fetched));
  std::vector<std::string> pictures;
  while (select.step() == StepOutcome::Row) pictures.push_back(select.text(0));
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
