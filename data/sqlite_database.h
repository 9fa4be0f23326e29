#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/text.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quellbo::data {

// What a call did; on failure, SQLite's own words.
struct SqliteResult {
  bool ok = true;
  Text error;
  explicit operator bool() const { return ok; }
};

enum class StepOutcome { Row, Done, Failed };

// One prepared statement, finalized when it goes. Parameters count from 1,
// columns from 0, as in SQLite. Texts are bound as blobs: they are GB18030
// bytes, which SQLite's text type would take for UTF-8.
class SqliteStatement {
 public:
  SqliteStatement() = default;
  SqliteStatement(sqlite3_stmt* statement, Text error);
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool valid() const { return m_statement != nullptr; }
  // Why the statement failed to prepare or to step.
  const Text& error() const { return m_error; }

  SqliteStatement& bind(int index, std::int64_t value);
  SqliteStatement& bind(int index, const Text& value);
  // Bound where they are, not copied: for large bytes that stay put until
  // the statement is reset.
  SqliteStatement& bindInPlace(int index, std::string_view bytes);
  SqliteStatement& bindNull(int index);

  StepOutcome step();
  // Steps to the end, for a statement that returns no rows.
  SqliteResult run();
  // Ready to step again with new bindings.
  void reset();

  std::int64_t integer(int column) const;
  Text text(int column) const;
  bool isNull(int column) const;

 private:
  sqlite3_stmt* m_statement = nullptr;
  Text m_error;
};

// A database file, closed when the object goes. Opened in WAL mode with
// synchronous=NORMAL: a commit is in the log before the call returns, so it
// survives the process being killed; only a power loss may take the last
// commits. That keeps a commit to one write, not two flushes.
// A new file gives its free pages back on request (incrementalVacuum); what
// is deleted is not overwritten page by page, and the WAL is cut back after a
// checkpoint, so that large deletions leave no large files behind.
class SqliteDatabase {
 public:
  SqliteDatabase() = default;
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // path is a Text like every file name the program handles; the folder
  // must exist.
  SqliteResult open(const Text& path);
  bool isOpen() const { return m_db != nullptr; }
  void close();

  // Runs one or more statements that return no rows.
  SqliteResult execute(const Text& sql);
  SqliteStatement prepare(const Text& sql);
  std::int64_t lastInsertId() const;
  // Rows changed by the last statement.
  int changes() const;

  std::int64_t userVersion();
  SqliteResult setUserVersion(std::int64_t version);

  // A pragma's number, such as page_count; -1 when it cannot be read.
  std::int64_t pragmaNumber(const char* name);
  // Whether free pages can be given back (auto_vacuum=INCREMENTAL).
  bool shrinks();
  // Gives back up to this many free pages at the end of the file.
  SqliteResult incrementalVacuum(int pages);
  // Rewrites the whole file so that it shrinks from now on; as slow as the
  // file is large, and needs as much again on disk for a while.
  SqliteResult vacuumToShrink();

  // The bytes of one blob, read straight into `into` rather than through a
  // copy the size of the blob, as a row's column would be.
  SqliteResult readBlob(const char* table, const char* column, std::int64_t rowid, std::string& into);

 private:
  Text lastError() const;

  sqlite3* m_db = nullptr;
};

// A transaction that rolls back unless committed.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDatabase& db);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;

  // Whether BEGIN worked.
  const SqliteResult& started() const { return m_begin; }
  SqliteResult commit();

 private:
  SqliteDatabase& m_db;
  SqliteResult m_begin;
  bool m_done = false;
};

}  // namespace quellbo::data
