#include "data/sqlite_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace quellbo::data {
namespace {

class SqliteDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db.open(dir.fileText("数据.db")));
    ASSERT_TRUE(db.execute("CREATE TABLE t(v BLOB)"));
  }
  int count() {
    SqliteStatement select = db.prepare("SELECT COUNT(*) FROM t");
    return select.step() == StepOutcome::Row ? static_cast<int>(select.integer(0)) : -1;
  }

  test::TempDir dir;
  SqliteDatabase db;
};

TEST_F(SqliteDatabaseTest, OpensInWalModeUnderANationalFileName) {
  SqliteStatement mode = db.prepare("PRAGMA journal_mode");
  ASSERT_EQ(mode.step(), StepOutcome::Row);
  EXPECT_EQ(mode.text(0), "wal");
  SqliteStatement sync = db.prepare("PRAGMA synchronous");
  ASSERT_EQ(sync.step(), StepOutcome::Row);
  EXPECT_EQ(sync.integer(0), 1);  // NORMAL
  EXPECT_FALSE(dir.read("数据.db").empty());
}

int modeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

TEST(SqliteDatabaseFiles, TheDatabaseAndItsWalAndShmAreReadableByTheOwnerAlone) {
  test::TempDir dir;
  SqliteDatabase fresh;
  ASSERT_TRUE(fresh.open(dir.fileText("relay.db")));
  ASSERT_TRUE(fresh.execute("CREATE TABLE t(v BLOB); INSERT INTO t VALUES(x'01')"));
  for (const char* name : {"relay.db", "relay.db-wal", "relay.db-shm"}) EXPECT_EQ(modeOf(dir.file(name)), 0600) << name;
  fresh.close();

  // Files an earlier version left readable by all are narrowed at the open.
  for (const char* name : {"old.db", "old.db-wal", "old.db-shm"}) {
    std::ofstream(dir.file(name)).flush();
    ::chmod(dir.file(name).c_str(), 0644);
  }
  SqliteDatabase old;
  ASSERT_TRUE(old.open(dir.fileText("old.db")));
  ASSERT_TRUE(old.execute("CREATE TABLE t(v BLOB)"));
  for (const char* name : {"old.db", "old.db-wal", "old.db-shm"}) EXPECT_EQ(modeOf(dir.file(name)), 0600) << name;
}

TEST_F(SqliteDatabaseTest, TextsComeBackByteForByte) {
  const Text samples[] = {"", "￥Ab3dEf5hIj7￥ 好价", Text("a\0b", 3), "\xFF\x81\x30"};
  for (const Text& sample : samples) {
    SqliteStatement insert = db.prepare("INSERT INTO t(v) VALUES(?)");
    ASSERT_TRUE(insert.bind(1, sample).run());
    SqliteStatement select = db.prepare("SELECT v FROM t WHERE rowid = ?");
    select.bind(1, db.lastInsertId());
    ASSERT_EQ(select.step(), StepOutcome::Row);
    EXPECT_EQ(select.text(0), sample);
    EXPECT_FALSE(select.isNull(0));
  }
}

TEST_F(SqliteDatabaseTest, ATransactionNotCommittedRollsBack) {
  {
    SqliteTransaction transaction(db);
    ASSERT_TRUE(transaction.started());
    ASSERT_TRUE(db.execute("INSERT INTO t(v) VALUES(x'01')"));
  }
  EXPECT_EQ(count(), 0);
  SqliteTransaction transaction(db);
  ASSERT_TRUE(db.execute("INSERT INTO t(v) VALUES(x'01')"));
  ASSERT_TRUE(transaction.commit());
  EXPECT_EQ(count(), 1);
}

TEST_F(SqliteDatabaseTest, FailuresComeBackWithWords) {
  const SqliteResult syntax = db.execute("INSERT INTO nowhere VALUES(1)");
  EXPECT_FALSE(syntax);
  EXPECT_NE(syntax.error.find("nowhere"), Text::npos);

  SqliteStatement bad = db.prepare("SELEKT 1");
  EXPECT_FALSE(bad.valid());
  EXPECT_FALSE(bad.error().empty());
  bad.bind(1, Text("x")).bindNull(2).reset();
  EXPECT_EQ(bad.step(), StepOutcome::Failed);
  EXPECT_FALSE(bad.run());
  EXPECT_EQ(bad.text(0), "");

  ASSERT_TRUE(db.execute("CREATE TABLE u(k INTEGER UNIQUE)"));
  ASSERT_TRUE(db.execute("INSERT INTO u VALUES(1)"));
  SqliteStatement again = db.prepare("INSERT INTO u VALUES(1)");
  const SqliteResult unique = again.run();
  EXPECT_FALSE(unique);
  EXPECT_NE(unique.error.find("UNIQUE"), Text::npos);

  SqliteDatabase missing;
  const SqliteResult opened = missing.open(dir.fileText("没有/这里.db"));
  EXPECT_FALSE(opened);
  EXPECT_FALSE(opened.error.empty());
  EXPECT_FALSE(missing.isOpen());
  EXPECT_FALSE(missing.execute("SELECT 1"));
}

TEST_F(SqliteDatabaseTest, ANewFileShrinksOnRequestAndDeletesWithoutRewritingPages) {
  EXPECT_TRUE(db.shrinks());
  EXPECT_EQ(db.pragmaNumber("auto_vacuum"), 2);    // INCREMENTAL
  EXPECT_EQ(db.pragmaNumber("secure_delete"), 2);  // FAST
  EXPECT_EQ(db.pragmaNumber("journal_size_limit"), 16 << 20);
  EXPECT_EQ(db.pragmaNumber("no_such_pragma"), -1);

  ASSERT_TRUE(db.execute("INSERT INTO t(v) VALUES(zeroblob(4000000))"));
  const std::int64_t pages = db.pragmaNumber("page_count");
  ASSERT_TRUE(db.execute("DELETE FROM t"));
  const std::int64_t free = db.pragmaNumber("freelist_count");
  EXPECT_GT(free, 900);
  ASSERT_TRUE(db.incrementalVacuum(100));
  EXPECT_EQ(db.pragmaNumber("freelist_count"), free - 100);
  EXPECT_EQ(db.pragmaNumber("page_count"), pages - 100);
  ASSERT_TRUE(db.incrementalVacuum(100'000));
  EXPECT_EQ(db.pragmaNumber("freelist_count"), 0);
}

TEST_F(SqliteDatabaseTest, AFileMadeBeforeShrinkingShrinksOnceRewritten) {
  ASSERT_TRUE(db.execute("PRAGMA auto_vacuum=NONE; VACUUM"));
  db.close();
  ASSERT_TRUE(db.open(dir.fileText("数据.db")));
  EXPECT_FALSE(db.shrinks()) << "an existing file keeps its mode at the open";
  ASSERT_TRUE(db.execute("INSERT INTO t(v) VALUES(zeroblob(4000000)); DELETE FROM t"));
  ASSERT_TRUE(db.incrementalVacuum(100'000));
  EXPECT_GT(db.pragmaNumber("freelist_count"), 900) << "nothing to give back without the mode";
  ASSERT_TRUE(db.vacuumToShrink());
  EXPECT_TRUE(db.shrinks());
  EXPECT_EQ(db.pragmaNumber("freelist_count"), 0);
  EXPECT_EQ(count(), 0);
}

TEST_F(SqliteDatabaseTest, LargeBytesGoInInPlaceAndComeBackStraightIntoAString) {
  std::string picture(3 << 20, 'x');
  picture.replace(0, 4, "\x89PNG");
  picture[1 << 20] = '\0';
  for (const std::string& bytes : {picture, std::string()}) {
    SqliteStatement insert = db.prepare("INSERT INTO t(v) VALUES(?)");
    ASSERT_TRUE(insert.bindInPlace(1, bytes).run());
    std::string back = "old";
    ASSERT_TRUE(db.readBlob("t", "v", db.lastInsertId(), back));
    EXPECT_EQ(back, bytes);
  }
  std::string none = "old";
  const SqliteResult missing = db.readBlob("t", "v", 99, none);
  EXPECT_FALSE(missing);
  EXPECT_FALSE(missing.error.empty());
  EXPECT_EQ(none, "");
  EXPECT_FALSE(db.readBlob("nowhere", "v", 1, none));
}

TEST_F(SqliteDatabaseTest, UserVersionIsKept) {
  EXPECT_EQ(db.userVersion(), 0);
  ASSERT_TRUE(db.setUserVersion(7));
  db.close();
  ASSERT_TRUE(db.open(dir.fileText("数据.db")));
  EXPECT_EQ(db.userVersion(), 7);
}

}  // namespace
}  // namespace quellbo::data
