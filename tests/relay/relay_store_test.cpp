#include "relay/relay_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/temp_dir.h"

namespace quellbo::relay {
namespace {

class RelayStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(store.open(path())); }
  Text path() const { return dir.fileText("relay.db"); }
  void reopen() {
    store.close();
    ASSERT_TRUE(store.open(path()));
  }
  // Prunes until a step finds nothing more; how many steps did something.
  int pruneAll(std::int64_t beforeMs, const PruneLimits& limits = {}) {
    int steps = 0;
    for (;;) {
      const PruneStep step = store.pruneStep(beforeMs, limits);
      EXPECT_TRUE(step.result) << step.result.error;
      if (!step.more || !step.result) return steps;
      ++steps;
    }
  }
  // One number the file answers, read beside the store.
  std::int64_t sql(const Text& query) const {
    data::SqliteDatabase raw;
    EXPECT_TRUE(raw.open(path()));
    data::SqliteStatement select = raw.prepare(query);
    return select.step() == data::StepOutcome::Row ? select.integer(0) : -1;
  }
  std::int64_t fileBytes() const { return static_cast<std::int64_t>(std::filesystem::file_size(dir.file("relay.db"))); }

  test::TempDir dir;
  RelayStore store;
};

IncomingDeal deal(const Text& text, const Text& key = {}) {
  return {.source = "OneBot", .sourceGroup = "8888", .sender = "111", .messageKey = key, .text = text};
}

// A picture file's bytes: a PNG's signature, then filler.
std::string pictureOf(std::size_t size, char filler = 'p') {
  std::string bytes(size, filler);
  bytes.replace(0, 4, "\x89PNG");
  return bytes;
}

IncomingDeal dealWithPictures(const Text& text, int count) {
  IncomingDeal withPictures = deal(text);
  for (int i = 1; i <= count; ++i) withPictures.pictureUrls.push_back("http://q/" + std::to_string(i) + ".png");
  return withPictures;
}

std::vector<PictureOutcome> fetched(int count, std::size_t size) {
  std::vector<PictureOutcome> outcomes;
  for (int i = 1; i <= count; ++i)
    outcomes.push_back({.position = i, .fetched = true, .bytes = pictureOf(size), .failure = {}});
  return outcomes;
}

ConversionRecord queuedFor(std::vector<Text> targets) {
  return {
      .state = DealState::Queued, .attempts = 1, .nextAttemptAtMs = 0, .result = "x", .targets = std::move(targets)};
}

TEST_F(RelayStoreTest, TheLogKeepsTheLastThousandRowsAcrossAReopen) {
  for (int i = 1; i <= RelayStore::kLogRows + 5; ++i) {
    ASSERT_TRUE(store.addLog({.atMs = i,
                              .sourceGroup = "8888",
                              .sender = "111",
                              .firstLine = "第" + platform::toText(i) + "件",
                              .what = "已发送",
                              .target = "QQ:1"}));
  }
  reopen();
  const auto rows = store.log();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(RelayStore::kLogRows));
  EXPECT_EQ(rows.front().firstLine, "第6件");
  EXPECT_EQ(rows.back().firstLine, "第1005件");
  EXPECT_EQ(rows.back().atMs, 1005);
  EXPECT_EQ(rows.back().what, "已发送");
  EXPECT_EQ(rows.back().target, "QQ:1");
  EXPECT_EQ(store.log(2).front().firstLine, "第1004件");
}

TEST_F(RelayStoreTest, AMessageKeyIsTakenOnceEvenAfterAReopen) {
  EXPECT_EQ(store.addDeal(deal("好价", "8888:1"), 1).outcome, AddOutcome::Added);
  EXPECT_EQ(store.addDeal(deal("无键"), 1).outcome, AddOutcome::Added);
  EXPECT_EQ(store.addDeal(deal("无键"), 1).outcome, AddOutcome::Added);
  reopen();
  EXPECT_EQ(store.addDeal(deal("好价", "8888:1"), 2).outcome, AddOutcome::Duplicate);
  EXPECT_EQ(store.addDeal(deal("好价", "8888:2"), 2).outcome, AddOutcome::Added);
}

TEST_F(RelayStoreTest, EachTargetOwesItsDealsInOrderUntilPosted) {
  const auto first = store.addDeal(deal("一"), 1).dealId;
  const auto second = store.addDeal(deal("二"), 1).dealId;
  // The second converts first: it goes first.
  ASSERT_TRUE(store.recordConversion(
      second,
      {.state = DealState::Queued, .attempts = 1, .nextAttemptAtMs = 0, .result = "二!", .targets = {"A", "B"}}));
  ASSERT_TRUE(store.recordConversion(
      first,
      {.state = DealState::Queued, .attempts = 1, .nextAttemptAtMs = 0, .result = "一!", .targets = {"A", "B"}}));
  ASSERT_TRUE(store.markDelivered(first, "A", "一!", 100));
  ASSERT_TRUE(store.markDuplicate(first, "B"));
  reopen();
  EXPECT_EQ(store.nextOwed("A")->text, "二!");
  EXPECT_EQ(store.nextOwed("B")->dealId, second);
  EXPECT_TRUE(store.postedSince("A", "一!", 100));
  EXPECT_FALSE(store.postedSince("A", "一!", 101));
  EXPECT_FALSE(store.postedSince("B", "一!", 0));
  EXPECT_FALSE(store.nextOwed("C"));
}

TEST_F(RelayStoreTest, WaitingConversionsFallDueInOrder) {
  const auto first = store.addDeal(deal("一"), 10).dealId;
  store.addDeal(deal("二"), 20);
  ASSERT_TRUE(store.recordConversion(
      first,
      {.state = DealState::Converting, .attempts = 1, .nextAttemptAtMs = 10'010, .result = "转换失败", .targets = {}}));
  EXPECT_EQ(store.nextConversion(5'000)->deal.text, "二");
  EXPECT_EQ(store.nextConversion(10'010)->deal.text, "一");
  EXPECT_EQ(*store.nextConversionAt(), 20);
  const auto stored = store.deal(first);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->attempts, 1);
  EXPECT_EQ(stored->result, "转换失败");
  EXPECT_EQ(stored->acceptedAtMs, 10);
}

TEST_F(RelayStoreTest, AnOlderDealDueForConversionHoldsTheNewerBackUntilAllWaitingAreRetried) {
  const auto first = store.addDeal(deal("一"), 10).dealId;
  const auto second = store.addDeal(deal("二"), 20).dealId;
  ASSERT_TRUE(store.recordConversion(
      first,
      {.state = DealState::Converting, .attempts = 1, .nextAttemptAtMs = 300'000, .result = "x", .targets = {}}));
  ASSERT_TRUE(store.recordConversion(
      second, {.state = DealState::Queued, .attempts = 1, .nextAttemptAtMs = 0, .result = "二!", .targets = {"A"}}));
  // Waiting for a later attempt, the older one holds nothing back.
  EXPECT_EQ(store.nextOwed("A", 1'000)->dealId, second);
  ASSERT_TRUE(store.retryNow({first}, 1'000));
  EXPECT_EQ(store.nextConversion(1'000)->id, first);
  EXPECT_FALSE(store.nextOwed("A", 1'000));
  EXPECT_EQ(store.nextOwed("A")->dealId, second);
}

TEST_F(RelayStoreTest, FinishedDealsAndOldPostsAreForgotten) {
  const auto done = store.addDeal(deal("一", "k1"), 10).dealId;
  const auto owed = store.addDeal(deal("二", "k2"), 10).dealId;
  store.addDeal(deal("三", "k3"), 10);  // still converting
  for (const auto id : {done, owed}) {
    ASSERT_TRUE(store.recordConversion(
        id, {.state = DealState::Queued, .attempts = 1, .nextAttemptAtMs = 0, .result = "x", .targets = {"A"}}));
  }
  ASSERT_TRUE(store.markDelivered(done, "A", "x", 10));
  pruneAll(1'000);
  EXPECT_FALSE(store.deal(done));
  EXPECT_TRUE(store.deal(owed));
  EXPECT_EQ(store.nextOwed("A")->dealId, owed);
  EXPECT_TRUE(store.nextConversion(1'000));
  EXPECT_FALSE(store.postedSince("A", "x", 0));
}

TEST_F(RelayStoreTest, PicturesAreKeptInOrderUntilFetchedAndForgottenWithTheirDeal) {
  IncomingDeal withPictures = deal("一", "k1");
  withPictures.pictureUrls = {"http://q/1.png", "http://q/2.jpg", "http://q/3.png"};
  const auto first = store.addDeal(withPictures, 10).dealId;
  withPictures.messageKey = "k2";
  const auto second = store.addDeal(withPictures, 10).dealId;
  reopen();
  const auto due = store.nextPicturesToFetch();
  ASSERT_EQ(due.size(), 3u) << "one deal's at a time, the oldest first";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(due[i].dealId, first);
    EXPECT_EQ(due[i].position, i + 1);
    EXPECT_EQ(due[i].url, withPictures.pictureUrls[i]);
  }
  EXPECT_TRUE(store.picturesPending(first));
  ASSERT_TRUE(store.recordPictures(
      first, {{.position = 3, .fetched = true, .bytes = std::string("\x89PNG\0c", 6), .failure = {}},
              {.position = 2, .fetched = false, .bytes = {}, .failure = "HTTP 404"},
              {.position = 1,
               .fetched = true,
               .bytes = "\xFF\xD8\xFF"
                        "a",
               .failure = {}}}));
  EXPECT_FALSE(store.picturesPending(first));
  EXPECT_EQ(store.pictures(first), (std::vector<std::string>{"\xFF\xD8\xFF"
                                                             "a",
                                                             std::string("\x89PNG\0c", 6)}));
  EXPECT_EQ(store.nextPicturesToFetch().front().dealId, second);

  ASSERT_TRUE(store.recordConversion(
      first, {.state = DealState::Queued, .attempts = 1, .nextAttemptAtMs = 0, .result = "x", .targets = {"A"}}));
  ASSERT_TRUE(store.markDelivered(first, "A", "x", 10));
  pruneAll(1'000);
  EXPECT_TRUE(store.pictures(first).empty());
  data::SqliteDatabase raw;
  ASSERT_TRUE(raw.open(path()));
  data::SqliteStatement left = raw.prepare("SELECT COUNT(*) FROM pictures WHERE deal_id = ?");
  left.bind(1, first);
  ASSERT_EQ(left.step(), data::StepOutcome::Row);
  EXPECT_EQ(left.integer(0), 0);
}

TEST_F(RelayStoreTest, APicturesBytesAreDeletedOnceEveryTargetIsDoneWithItsDeal) {
  struct Case {
    const char* how;
    std::function<data::SqliteResult(RelayStore&, std::int64_t deal)> finish;
  };
  const Case cases[] = {
      {"delivered", [](RelayStore& s, std::int64_t id) { return s.markDelivered(id, "B", "x", 20); }},
      {"a duplicate", [](RelayStore& s, std::int64_t id) { return s.markDuplicate(id, "B"); }},
      {"expired", [](RelayStore& s, std::int64_t id) { return s.markExpired(id, "B"); }},
      {"given up", [](RelayStore& s, std::int64_t id) { return s.giveUp("B", id, "机器人拒绝（retcode 1200）"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const auto id = store.addDeal(dealWithPictures("一", 2), 10).dealId;
    ASSERT_TRUE(store.recordPictures(id, fetched(2, 1000)));
    ASSERT_TRUE(store.recordConversion(id, queuedFor({"A", "B"})));
    ASSERT_TRUE(store.markDelivered(id, "A", "x", 20));
    EXPECT_EQ(store.pictures(id).size(), 2u) << "B still owes the deal";
    ASSERT_TRUE(c.finish(store, id));
    EXPECT_TRUE(store.pictures(id).empty());
    const Text ofDeal = " FROM pictures WHERE deal_id = " + std::to_string(id);
    EXPECT_EQ(sql("SELECT TOTAL(length(bytes))" + ofDeal), 0);
    EXPECT_EQ(sql("SELECT COUNT(url)" + ofDeal), 2) << "the rows stay, without their bytes";
    EXPECT_FALSE(store.nextOwed("B"));
    EXPECT_TRUE(store.deal(id)) << "the deal itself is kept for its message key";
  }
  data::SqliteDatabase raw;
  ASSERT_TRUE(raw.open(path()));
  data::SqliteStatement why = raw.prepare("SELECT why FROM deliveries WHERE state = 4");
  ASSERT_EQ(why.step(), data::StepOutcome::Row);
  EXPECT_EQ(why.text(0), "机器人拒绝（retcode 1200）");
}

TEST_F(RelayStoreTest, ADealDoneBeforeItsPicturesCameNeitherFetchesNorKeepsThem) {
  struct Case {
    const char* how;
    ConversionRecord record;
  };
  const Case cases[] = {
      {"skipped",
       {.state = DealState::Skipped, .attempts = 1, .nextAttemptAtMs = 0, .result = "不支持", .targets = {}}},
      {"given up", {.state = DealState::GivenUp, .attempts = 9, .nextAttemptAtMs = 0, .result = "失败", .targets = {}}},
      {"expired", {.state = DealState::Expired, .attempts = 0, .nextAttemptAtMs = 0, .result = {}, .targets = {}}},
      {"owed by no target", queuedFor({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const auto id = store.addDeal(dealWithPictures("一", 2), 10).dealId;
    ASSERT_EQ(store.nextPicturesToFetch().size(), 2u);
    ASSERT_TRUE(store.recordConversion(id, c.record));
    EXPECT_TRUE(store.nextPicturesToFetch().empty());
    EXPECT_FALSE(store.picturesPending(id));
    // A fetch that was out meanwhile brings its bytes back to no one.
    ASSERT_TRUE(store.recordPictures(id, fetched(2, 1000)));
    EXPECT_TRUE(store.pictures(id).empty());
    EXPECT_EQ(sql("SELECT TOTAL(length(bytes)) FROM pictures"), 0);
  }
  const auto converting = store.addDeal(dealWithPictures("二", 1), 10).dealId;
  ASSERT_TRUE(store.recordConversion(
      converting,
      {.state = DealState::Converting, .attempts = 1, .nextAttemptAtMs = 20, .result = "转换失败", .targets = {}}));
  EXPECT_TRUE(store.picturesPending(converting)) << "a deal still converting keeps its pictures coming";
}

TEST_F(RelayStoreTest, PruningGoesInShortStepsThatEachCommit) {
  // Three deals done in a file from before picture bytes went at once: their
  // bytes are still there, and their posts.
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 3; ++i) {
    const auto id = store.addDeal(dealWithPictures("一", 2), 10).dealId;
    ASSERT_TRUE(store.recordPictures(id, fetched(2, 1000)));
    ASSERT_TRUE(store.recordConversion(id, queuedFor({"A"})));
    ASSERT_TRUE(store.markDelivered(id, "A", "x" + std::to_string(i), 10));
    ids.push_back(id);
  }
  {
    data::SqliteDatabase raw;
    ASSERT_TRUE(raw.open(path()));
    ASSERT_TRUE(raw.execute("UPDATE pictures SET state = 1, bytes = zeroblob(1000)"));
  }
  const auto owed = store.addDeal(dealWithPictures("欠着", 1), 10).dealId;
  ASSERT_TRUE(store.recordPictures(owed, fetched(1, 1000)));
  ASSERT_TRUE(store.recordConversion(owed, queuedFor({"A"})));
  const PruneLimits bytesFirst{.rows = 10, .pictureBytes = 2500, .vacuumPages = 4096, .rewriteBelowBytes = 0};
  const PruneLimits limits{.rows = 2, .pictureBytes = 1 << 20, .vacuumPages = 4096, .rewriteBelowBytes = 0};
  const auto bytesLeft = [this] { return sql("SELECT TOTAL(length(bytes)) FROM pictures"); };

  // Each step does one bounded piece, committed: a close between steps, as
  // a stop or a kill makes it, keeps what went before.
  ASSERT_TRUE(store.pruneStep(1'000, bytesFirst).more);
  EXPECT_EQ(bytesLeft(), 4000) << "three pictures: the limit is passed by the last one";
  reopen();
  ASSERT_TRUE(store.pruneStep(1'000, limits).more);
  EXPECT_EQ(bytesLeft(), 2000);
  ASSERT_TRUE(store.pruneStep(1'000, limits).more);
  EXPECT_EQ(bytesLeft(), 1000) << "the owed deal's";
  ASSERT_TRUE(store.pruneStep(1'000, limits).more);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM deals"), 2);
  reopen();
  ASSERT_TRUE(store.pruneStep(1'000, limits).more);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM deals"), 1);
  ASSERT_TRUE(store.pruneStep(1'000, limits).more);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM posts"), 1);
  pruneAll(1'000, limits);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM posts"), 0);
  EXPECT_EQ(store.pictures(owed).size(), 1u);
  EXPECT_EQ(store.nextOwed("A")->dealId, owed);
  EXPECT_FALSE(store.pruneStep(1'000, limits).more);
}

TEST_F(RelayStoreTest, TheFileShrinksOnceThePicturesOfDoneDealsAreDeleted) {
  EXPECT_EQ(sql("PRAGMA auto_vacuum"), 2) << "a new file can shrink";
  const auto id = store.addDeal(dealWithPictures("一", 4), 10).dealId;
  ASSERT_TRUE(store.recordPictures(id, fetched(4, 1 << 20)));
  ASSERT_TRUE(store.recordConversion(id, queuedFor({"A"})));
  store.close();
  const std::int64_t full = fileBytes();
  ASSERT_GT(full, 4 << 20);
  ASSERT_TRUE(store.open(path()));
  ASSERT_TRUE(store.markDelivered(id, "A", "x", 20));
  EXPECT_GT(pruneAll(0), 0);
  store.close();
  EXPECT_LT(fileBytes(), full - (4 << 20) + (256 << 10)) << full;
}

TEST_F(RelayStoreTest, AFileFromBeforeShrinkingIsRewrittenOnceWhenLittleOfItIsInUse) {
  const auto id = store.addDeal(dealWithPictures("一", 4), 10).dealId;
  ASSERT_TRUE(store.recordPictures(id, fetched(4, 1 << 20)));
  ASSERT_TRUE(store.recordConversion(id, queuedFor({"A"})));
  store.close();
  {
    data::SqliteDatabase raw;
    ASSERT_TRUE(raw.open(path()));
    ASSERT_TRUE(raw.execute("PRAGMA auto_vacuum=NONE; VACUUM"));
  }
  ASSERT_TRUE(store.open(path()));
  ASSERT_EQ(sql("PRAGMA auto_vacuum"), 0);
  const PruneLimits limits{.rows = 200, .pictureBytes = 32 << 20, .vacuumPages = 4096, .rewriteBelowBytes = 1 << 20};
  EXPECT_EQ(pruneAll(0, limits), 0) << "four megabytes still owed: too much to rewrite";
  EXPECT_EQ(sql("PRAGMA auto_vacuum"), 0);

  ASSERT_TRUE(store.markDelivered(id, "A", "x", 20));
  store.close();
  const std::int64_t full = fileBytes();
  ASSERT_TRUE(store.open(path()));
  EXPECT_GT(pruneAll(0, limits), 0);
  EXPECT_EQ(sql("PRAGMA auto_vacuum"), 2) << "rewritten: it shrinks from now on";
  EXPECT_TRUE(store.deal(id));
  EXPECT_FALSE(store.nextOwed("A"));
  store.close();
  EXPECT_LT(fileBytes(), full - (4 << 20) + (256 << 10)) << full;
}

TEST_F(RelayStoreTest, ADatabaseFromBeforePicturesOpensAndTakesThem) {
  const auto old = store.addDeal(deal("一", "k1"), 10).dealId;
  store.close();
  {
    data::SqliteDatabase raw;
    ASSERT_TRUE(raw.open(path()));
    ASSERT_TRUE(raw.execute("DROP TABLE pictures"));
  }
  ASSERT_TRUE(store.open(path()));
  EXPECT_TRUE(store.deal(old));
  EXPECT_TRUE(store.pictures(old).empty());
  IncomingDeal withPicture = deal("二", "k2");
  withPicture.pictureUrls = {"http://q/1.png"};
  const auto added = store.addDeal(withPicture, 20);
  ASSERT_EQ(added.outcome, AddOutcome::Added);
  EXPECT_TRUE(store.picturesPending(added.dealId));
}

TEST_F(RelayStoreTest, ALogRowKeepsItsKind) {
  ASSERT_TRUE(store.addLog({.atMs = 1,
                            .sourceGroup = "8888",
                            .sender = "111",
                            .firstLine = "好价",
                            .what = logWords(LogKind::Expired, counted(30)),
                            .target = "QQ:1",
                            .kind = LogKind::Expired}));
  reopen();
  ASSERT_EQ(store.log().size(), 1u);
  EXPECT_EQ(store.log()[0].kind, LogKind::Expired);
  EXPECT_EQ(store.log()[0].what, "已过期：等待超过30分钟，不再发送");
}

TEST_F(RelayStoreTest, ADatabaseFromBeforeLogKindsOpensAndItsRowsReadAsNotes) {
  store.close();
  {
    // The log table as it was: no kind column, and a row in it.
    data::SqliteDatabase raw;
    ASSERT_TRUE(raw.open(path()));
    ASSERT_TRUE(raw.execute("ALTER TABLE log DROP COLUMN kind"));
    ASSERT_TRUE(
        raw.execute("INSERT INTO log(at, source_group, sender, first_line, what, target) "
                    "VALUES(1, '8888', '111', 'old', 'sent', 'QQ:1')"));
  }
  ASSERT_TRUE(store.open(path()));
  ASSERT_TRUE(store.addLog({.atMs = 2,
                            .sourceGroup = {},
                            .sender = {},
                            .firstLine = {},
                            .what = "x",
                            .target = {},
                            .kind = LogKind::Posted}));
  const auto rows = store.log();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].what, "sent");
  EXPECT_EQ(rows[0].kind, LogKind::Note);
  EXPECT_EQ(rows[1].kind, LogKind::Posted);
  reopen();
  EXPECT_EQ(store.log().size(), 2u) << "opens again once the column is there";
}

TEST_F(RelayStoreTest, AnUnknownSchemaVersionIsRefused) {
  store.close();
  {
    data::SqliteDatabase raw;
    ASSERT_TRUE(raw.open(path()));
    ASSERT_TRUE(raw.setUserVersion(99));
  }
  const auto opened = store.open(path());
  EXPECT_FALSE(opened);
  EXPECT_NE(opened.error.find("99"), Text::npos);
}

TEST_F(RelayStoreTest, AFileThatIsNoDatabaseIsRefusedWithWords) {
  store.close();
  dir.write("garbage.db", std::string(4096, 'x'));
  std::filesystem::create_directory(dir.file("folder.db"));
  for (const Text name : {"garbage.db", "folder.db"}) {
    SCOPED_TRACE(name);
    RelayStore other;
    const auto opened = other.open(dir.fileText(name));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(opened.error.empty());
    EXPECT_EQ(other.addDeal(deal("好价"), 1).outcome, AddOutcome::Failed);
  }
}

}  // namespace
}  // namespace quellbo::relay
