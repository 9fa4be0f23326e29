#include "relay/relay_store.h"

#include <gtest/gtest.h>

#include <filesystem>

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

  test::TempDir dir;
  RelayStore store;
};

IncomingDeal deal(const Text& text, const Text& key = {}) {
  return {.source = "OneBot", .sourceGroup = "8888", .sender = "111", .messageKey = key, .text = text};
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
  ASSERT_TRUE(store.forgetBefore(1'000));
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
  ASSERT_TRUE(store.forgetBefore(1'000));
  EXPECT_TRUE(store.pictures(first).empty());
  data::SqliteDatabase raw;
  ASSERT_TRUE(raw.open(path()));
  data::SqliteStatement left = raw.prepare("SELECT COUNT(*) FROM pictures WHERE deal_id = ?");
  left.bind(1, first);
  ASSERT_EQ(left.step(), data::StepOutcome::Row);
  EXPECT_EQ(left.integer(0), 0);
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
