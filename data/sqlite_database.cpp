#include "data/sqlite_database.h"

#include <sqlite3.h>

#include <utility>

#include "platform/encodings.h"

namespace quellbo::data {

namespace {
constexpr int kBusyTimeoutMs = 5000;

SqliteResult failed(Text error) { return {.ok = false, .error = std::move(error)}; }
}  // namespace

SqliteStatement::SqliteStatement(sqlite3_stmt* statement, Text error)
    : m_statement(statement), m_error(std::move(error)) {}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(m_statement); }

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr)), m_error(std::move(other.m_error)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this == &other) return *this;
  sqlite3_finalize(m_statement);
  m_statement = std::exchange(other.m_statement, nullptr);
  m_error = std::move(other.m_error);
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(m_statement, index, value);
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const Text& value) {
  // An empty blob would bind as NULL with a null pointer.
  sqlite3_bind_blob64(m_statement, index, value.empty() ? "" : value.data(), value.size(), SQLITE_TRANSIENT);
  return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index) {
  sqlite3_bind_null(m_statement, index);
  return *this;
}

StepOutcome SqliteStatement::step() {
  if (m_statement == nullptr) return StepOutcome::Failed;
  const int rc = sqlite3_step(m_statement);
  if (rc == SQLITE_ROW) return StepOutcome::Row;
  if (rc == SQLITE_DONE) return StepOutcome::Done;
  m_error = sqlite3_errmsg(sqlite3_db_handle(m_statement));
  return StepOutcome::Failed;
}

SqliteResult SqliteStatement::run() {
  if (m_statement == nullptr) return failed(m_error);
  for (;;) {
    const StepOutcome outcome = step();
    if (outcome == StepOutcome::Done) return {};
    if (outcome == StepOutcome::Failed) return failed(m_error);
  }
}

void SqliteStatement::reset() {
  if (m_statement == nullptr) return;
  sqlite3_reset(m_statement);
  sqlite3_clear_bindings(m_statement);
}

std::int64_t SqliteStatement::integer(int column) const { return sqlite3_column_int64(m_statement, column); }

Text SqliteStatement::text(int column) const {
  const void* bytes = sqlite3_column_blob(m_statement, column);
  const int size = sqlite3_column_bytes(m_statement, column);
  if (bytes == nullptr || size <= 0) return {};
  return Text(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

bool SqliteStatement::isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }

SqliteDatabase::~SqliteDatabase() { close(); }

SqliteResult SqliteDatabase::open(const Text& path) {
  close();
  const std::string native = platform::toUtf8(path);
  const int rc = sqlite3_open_v2(native.c_str(), &m_db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open still hands out a handle that holds the reason.
    const Text error = m_db != nullptr ? Text(sqlite3_errmsg(m_db)) : Text(sqlite3_errstr(rc));
    close();
    return failed(error);
  }
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  SqliteStatement journal = prepare("PRAGMA journal_mode=WAL");
  if (journal.step() != StepOutcome::Row || journal.text(0) != "wal") {
    const Text error = journal.error().empty() ? Text("WAL mode refused") : journal.error();
    close();
    return failed(error);
  }
  if (SqliteResult r = execute("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON"); !r) {
    close();
    return r;
  }
  return {};
}

void SqliteDatabase::close() {
  if (m_db == nullptr) return;
  sqlite3_close_v2(m_db);
  m_db = nullptr;
}

SqliteResult SqliteDatabase::execute(const Text& sql) {
  if (m_db == nullptr) return failed("database not open");
  char* message = nullptr;
  if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return {};
  const Text error = message != nullptr ? Text(message) : lastError();
  sqlite3_free(message);
  return failed(error);
}

SqliteStatement SqliteDatabase::prepare(const Text& sql) {
  if (m_db == nullptr) return {nullptr, "database not open"};
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return {nullptr, lastError()};
  }
  return {statement, {}};
}

std::int64_t SqliteDatabase::lastInsertId() const { return m_db != nullptr ? sqlite3_last_insert_rowid(m_db) : 0; }

int SqliteDatabase::changes() const { return m_db != nullptr ? sqlite3_changes(m_db) : 0; }

std::int64_t SqliteDatabase::userVersion() {
  SqliteStatement statement = prepare("PRAGMA user_version");
  return statement.step() == StepOutcome::Row ? statement.integer(0) : -1;
}

SqliteResult SqliteDatabase::setUserVersion(std::int64_t version) {
  return execute("PRAGMA user_version=" + std::to_string(version));
}

Text SqliteDatabase::lastError() const {
  return m_db != nullptr ? Text(sqlite3_errmsg(m_db)) : Text("database not open");
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : m_db(db), m_begin(db.execute("BEGIN IMMEDIATE")) {}

SqliteTransaction::~SqliteTransaction() {
  if (m_begin && !m_done) m_db.execute("ROLLBACK");
}

SqliteResult SqliteTransaction::commit() {
  if (!m_begin) return m_begin;
  SqliteResult result = m_db.execute("COMMIT");
  if (result) m_done = true;
  return result;
}

}  // namespace quellbo::data
