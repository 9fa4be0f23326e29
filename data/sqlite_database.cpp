#include "data/sqlite_database.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/encodings.h"
#include "platform/files.h"
#include "platform/shared_library.h"

namespace quellbo::data {

namespace {
constexpr int kBusyTimeoutMs = 5000;
// What a checkpoint that emptied the WAL leaves of its file.
constexpr int kWalKeptBytes = 16 << 20;

// SQLite's functions. The library loads when the first database opens (only
// the relay keeps one), not at start.
struct SqliteFunctions {
  decltype(&sqlite3_open_v2) open;
  decltype(&sqlite3_close_v2) close;
  decltype(&sqlite3_busy_timeout) busyTimeout;
  decltype(&sqlite3_exec) exec;
  decltype(&sqlite3_free) free;
  decltype(&sqlite3_prepare_v2) prepare;
  decltype(&sqlite3_finalize) finalize;
  decltype(&sqlite3_bind_int64) bindInt64;
  decltype(&sqlite3_bind_blob64) bindBlob64;
  decltype(&sqlite3_bind_null) bindNull;
  decltype(&sqlite3_step) step;
  decltype(&sqlite3_reset) reset;
  decltype(&sqlite3_clear_bindings) clearBindings;
  decltype(&sqlite3_column_int64) columnInt64;
  decltype(&sqlite3_column_blob) columnBlob;
  decltype(&sqlite3_column_bytes) columnBytes;
  decltype(&sqlite3_column_type) columnType;
  decltype(&sqlite3_db_handle) dbHandle;
  decltype(&sqlite3_errmsg) errmsg;
  decltype(&sqlite3_errstr) errstr;
  decltype(&sqlite3_last_insert_rowid) lastInsertRowid;
  decltype(&sqlite3_changes) changes;
  decltype(&sqlite3_blob_open) blobOpen;
  decltype(&sqlite3_blob_bytes) blobBytes;
  decltype(&sqlite3_blob_read) blobRead;
  decltype(&sqlite3_blob_close) blobClose;
};

platform::SharedLibrary& sqliteLibrary() {
  static platform::SharedLibrary library({"sqlite3", 0});
  return library;
}

std::unique_ptr<SqliteFunctions> loadSqlite() {
  platform::SharedLibrary& library = sqliteLibrary();
  auto f = std::make_unique<SqliteFunctions>();
  const bool found = library.findAll({
      {"sqlite3_open_v2", f->open},
      {"sqlite3_close_v2", f->close},
      {"sqlite3_busy_timeout", f->busyTimeout},
      {"sqlite3_exec", f->exec},
      {"sqlite3_free", f->free},
      {"sqlite3_prepare_v2", f->prepare},
      {"sqlite3_finalize", f->finalize},
      {"sqlite3_bind_int64", f->bindInt64},
      {"sqlite3_bind_blob64", f->bindBlob64},
      {"sqlite3_bind_null", f->bindNull},
      {"sqlite3_step", f->step},
      {"sqlite3_reset", f->reset},
      {"sqlite3_clear_bindings", f->clearBindings},
      {"sqlite3_column_int64", f->columnInt64},
      {"sqlite3_column_blob", f->columnBlob},
      {"sqlite3_column_bytes", f->columnBytes},
      {"sqlite3_column_type", f->columnType},
      {"sqlite3_db_handle", f->dbHandle},
      {"sqlite3_errmsg", f->errmsg},
      {"sqlite3_errstr", f->errstr},
      {"sqlite3_last_insert_rowid", f->lastInsertRowid},
      {"sqlite3_changes", f->changes},
      {"sqlite3_blob_open", f->blobOpen},
      {"sqlite3_blob_bytes", f->blobBytes},
      {"sqlite3_blob_read", f->blobRead},
      {"sqlite3_blob_close", f->blobClose},
  });
  return found ? std::move(f) : nullptr;
}

// nullptr when the library cannot be loaded; then no database opens.
const SqliteFunctions* sqlite() {
  static const std::unique_ptr<SqliteFunctions> functions = loadSqlite();
  return functions.get();
}

// For calls on a handle: one exists only once the library is loaded.
const SqliteFunctions& api() { return *sqlite(); }

SqliteResult failed(Text error) { return {.ok = false, .error = std::move(error)}; }

// A file on disk, not an in-memory or temporary database nor a URI.
bool isFileName(const Text& path) { return !path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0; }
}  // namespace

SqliteStatement::SqliteStatement(sqlite3_stmt* statement, Text error)
    : m_statement(statement), m_error(std::move(error)) {}

SqliteStatement::~SqliteStatement() {
  if (m_statement != nullptr) api().finalize(m_statement);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr)), m_error(std::move(other.m_error)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this == &other) return *this;
  if (m_statement != nullptr) api().finalize(m_statement);
  m_statement = std::exchange(other.m_statement, nullptr);
  m_error = std::move(other.m_error);
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
  if (m_statement != nullptr) api().bindInt64(m_statement, index, value);
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const Text& value) {
  // An empty blob would bind as NULL with a null pointer.
  if (m_statement != nullptr) {
    api().bindBlob64(m_statement, index, value.empty() ? "" : value.data(), value.size(), SQLITE_TRANSIENT);
  }
  return *this;
}

SqliteStatement& SqliteStatement::bindInPlace(int index, std::string_view bytes) {
  if (m_statement != nullptr) {
    api().bindBlob64(m_statement, index, bytes.empty() ? "" : bytes.data(), bytes.size(), SQLITE_STATIC);
  }
  return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index) {
  if (m_statement != nullptr) api().bindNull(m_statement, index);
  return *this;
}

StepOutcome SqliteStatement::step() {
  if (m_statement == nullptr) return StepOutcome::Failed;
  const int rc = api().step(m_statement);
  if (rc == SQLITE_ROW) return StepOutcome::Row;
  if (rc == SQLITE_DONE) return StepOutcome::Done;
  m_error = api().errmsg(api().dbHandle(m_statement));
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
  api().reset(m_statement);
  api().clearBindings(m_statement);
}

std::int64_t SqliteStatement::integer(int column) const {
  return m_statement != nullptr ? api().columnInt64(m_statement, column) : 0;
}

Text SqliteStatement::text(int column) const {
  if (m_statement == nullptr) return {};
  const void* bytes = api().columnBlob(m_statement, column);
  const int size = api().columnBytes(m_statement, column);
  if (bytes == nullptr || size <= 0) return {};
  return Text(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

bool SqliteStatement::isNull(int column) const {
  return m_statement == nullptr || api().columnType(m_statement, column) == SQLITE_NULL;
}

SqliteDatabase::~SqliteDatabase() { close(); }

SqliteResult SqliteDatabase::open(const Text& path) {
  close();
  const SqliteFunctions* f = sqlite();
  if (f == nullptr) return failed(sqliteLibrary().error());
  // It holds deal texts, QQ numbers and nicknames: readable by its owner
  // alone from the start. SQLite gives its -wal and -shm files the mode of
  // the database; ones an earlier version left are narrowed as well.
  if (isFileName(path)) {
    if (!platform::restrictToOwner(path, platform::IfMissing::Create)) {
      return failed("cannot make " + path + " readable by its owner alone");
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      platform::restrictToOwner(path + suffix, platform::IfMissing::Leave);
    }
  }
  const std::string native = platform::toUtf8(path);
  const int rc =
      f->open(native.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open still hands out a handle that holds the reason.
    const Text error = m_db != nullptr ? Text(f->errmsg(m_db)) : Text(f->errstr(rc));
    close();
    return failed(error);
  }
  f->busyTimeout(m_db, kBusyTimeoutMs);
  // Before anything is written, the switch to WAL included: it only counts
  // for a file without tables yet. Older files keep what they had.
  if (SqliteResult r = execute("PRAGMA auto_vacuum=INCREMENTAL"); !r) {
    close();
    return r;
  }
  SqliteStatement journal = prepare("PRAGMA journal_mode=WAL");
  if (journal.step() != StepOutcome::Row || journal.text(0) != "wal") {
    const Text error = journal.error().empty() ? Text("WAL mode refused") : journal.error();
    close();
    return failed(error);
  }
  // Deleted rows are zeroed where that costs no extra write (FAST), not
  // page by page: deleting megabytes would write them again, as zeros.
  if (SqliteResult r = execute("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA secure_delete=FAST; "
                               "PRAGMA journal_size_limit=" +
                               std::to_string(kWalKeptBytes));
      !r) {
    close();
    return r;
  }
  return {};
}

void SqliteDatabase::close() {
  if (m_db == nullptr) return;
  api().close(m_db);
  m_db = nullptr;
}

SqliteResult SqliteDatabase::execute(const Text& sql) {
  if (m_db == nullptr) return failed("database not open");
  char* message = nullptr;
  if (api().exec(m_db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return {};
  const Text error = message != nullptr ? Text(message) : lastError();
  api().free(message);
  return failed(error);
}

SqliteStatement SqliteDatabase::prepare(const Text& sql) {
  if (m_db == nullptr) return {nullptr, "database not open"};
  sqlite3_stmt* statement = nullptr;
  if (api().prepare(m_db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
    api().finalize(statement);
    return {nullptr, lastError()};
  }
  return {statement, {}};
}

std::int64_t SqliteDatabase::lastInsertId() const { return m_db != nullptr ? api().lastInsertRowid(m_db) : 0; }

int SqliteDatabase::changes() const { return m_db != nullptr ? api().changes(m_db) : 0; }

std::int64_t SqliteDatabase::userVersion() {
  SqliteStatement statement = prepare("PRAGMA user_version");
  return statement.step() == StepOutcome::Row ? statement.integer(0) : -1;
}

SqliteResult SqliteDatabase::setUserVersion(std::int64_t version) {
  return execute("PRAGMA user_version=" + std::to_string(version));
}

std::int64_t SqliteDatabase::pragmaNumber(const char* name) {
  SqliteStatement statement = prepare(Text("PRAGMA ") + name);
  return statement.step() == StepOutcome::Row ? statement.integer(0) : -1;
}

bool SqliteDatabase::shrinks() {
  constexpr std::int64_t kIncremental = 2;
  return pragmaNumber("auto_vacuum") == kIncremental;
}

SqliteResult SqliteDatabase::incrementalVacuum(int pages) {
  return execute("PRAGMA incremental_vacuum(" + std::to_string(pages) + ")");
}

SqliteResult SqliteDatabase::vacuumToShrink() { return execute("PRAGMA auto_vacuum=INCREMENTAL; VACUUM"); }

SqliteResult SqliteDatabase::readBlob(const char* table, const char* column, std::int64_t rowid, std::string& into) {
  into.clear();
  if (m_db == nullptr) return failed("database not open");
  sqlite3_blob* blob = nullptr;
  if (api().blobOpen(m_db, "main", table, column, rowid, 0, &blob) != SQLITE_OK) {
    const Text error = lastError();
    api().blobClose(blob);
    return failed(error);
  }
  const int size = api().blobBytes(blob);
  into.resize(static_cast<std::size_t>(size));
  const int rc = size > 0 ? api().blobRead(blob, into.data(), size, 0) : SQLITE_OK;
  const Text error = rc != SQLITE_OK ? lastError() : Text{};
  api().blobClose(blob);
  if (rc == SQLITE_OK) return {};
  into.clear();
  return failed(error);
}

Text SqliteDatabase::lastError() const {
  return m_db != nullptr ? Text(api().errmsg(m_db)) : Text("database not open");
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
