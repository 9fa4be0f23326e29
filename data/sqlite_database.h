#pragma once

#include <cstdint>
#include <memory>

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
