#include "relay/picture_fetch.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/support/onebot_standin.h"
#include "tests/support/scripted_server.h"

namespace quellbo::relay {
namespace {

// The stand-in bot serves its pictures on loopback, which a relay refuses
// unless told otherwise.
constexpr PictureFetchOptions kFromThisMachine{.allowPrivateHosts = true};

class PictureFetchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bot.running()); }

  std::vector<std::string> urls(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const std::string& name : names) out.push_back(name.starts_with("http") ? name : bot.pictureUrl(name));
    return out;
  }

  test::OneBotStandin bot;
};

TEST_F(PictureFetchTest, EachAddressHasItsResultInOrder) {
  const std::vector<FetchedPicture> got = fetchPictures(
      urls({"product.png", "missing.jpg", "product.jpg", "page.jpg", "huge.jpg", "http://127.0.0.1:1/gone.png"}),
      kFromThisMachine);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_TRUE(got[0].fetched);
  EXPECT_EQ(got[0].bytes, bot.pictureBytes("product.png"));
  EXPECT_EQ(got[1].failure, "HTTP 404");
  EXPECT_TRUE(got[2].fetched);
  EXPECT_EQ(got[2].bytes, bot.pictureBytes("product.jpg"));
  EXPECT_EQ(got[3].failure, "不是图片");
  EXPECT_EQ(got[4].failure, "超过10MB");
  EXPECT_EQ(got[5].failure, "无法连接");
  for (const std::size_t i : {1, 3, 4, 5}) EXPECT_FALSE(got[i].fetched) << i;
  EXPECT_TRUE(fetchPictures({}, kFromThisMachine).empty());
}

TEST_F(PictureFetchTest, PrivateAddressesAreRefusedUnlessAllowed) {
  const std::vector<std::string> local = {bot.pictureUrl("product.png"),
                                          "http://localhost:" + std::to_string(bot.port()) + "/pictures/product.jpg"};
  const std::vector<FetchedPicture> refused = fetchPictures(local);
  ASSERT_EQ(refused.size(), 2u);
  for (const FetchedPicture& picture : refused) {
    EXPECT_FALSE(picture.fetched);
    EXPECT_EQ(picture.failure, "内网地址，已拒绝");
  }
  EXPECT_EQ(bot.pictureFetches("product.png"), 0);
  EXPECT_EQ(bot.pictureFetches("product.jpg"), 0);

  const std::vector<FetchedPicture> allowed = fetchPictures(local, kFromThisMachine);
  EXPECT_TRUE(allowed[0].fetched);
  EXPECT_TRUE(allowed[1].fetched);
}

TEST_F(PictureFetchTest, FourAtOnce) {
  // held.png is answered only once released: the fetches pile up.
  auto fetching = std::async(std::launch::async, [&] {
    return fetchPictures(urls(std::vector<std::string>(6, "held.png")), kFromThisMachine);
  });
  for (int waited = 0; waited < 10000 && bot.pictureFetches("held.png") < 4; waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(bot.pictureFetches("held.png"), 4);
  // Given the time, no fifth starts while four are out.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(bot.pictureFetches("held.png"), 4);
  bot.releasePictures();
  const std::vector<FetchedPicture> got = fetching.get();
  ASSERT_EQ(got.size(), 6u);
  for (const FetchedPicture& picture : got) EXPECT_TRUE(picture.fetched) << picture.failure;
  EXPECT_EQ(bot.pictureFetches("held.png"), 6);
}

TEST_F(PictureFetchTest, WhatIsNotInWhenTheDealsTimeIsUpIsMissing) {
  const auto started = std::chrono::steady_clock::now();
  const std::vector<FetchedPicture> got =
      fetchPictures(urls({"product.png", "held.png", "held.png", "held.png", "held.png", "product.jpg"}),
                    {.allowPrivateHosts = true, .totalTimeoutMs = 1000});
  // The limit is the behaviour here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ASSERT_EQ(got.size(), 6u);
  EXPECT_TRUE(got[0].fetched);
  for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(got[i].failure, "超时（图片共限1秒）") << i;
  // Its turn came only after the four held ones, past the limit.
  EXPECT_EQ(got[5].failure, "超时（图片共限1秒）");
}

TEST_F(PictureFetchTest, AConnectionThatIsNotTakenEndsAtTheConnectLimit) {
  // A listener that accepts nothing, its queue full: further connections
  // are never answered.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(filler);
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/p.png";
  const auto started = std::chrono::steady_clock::now();
  const std::vector<FetchedPicture> got =
      fetchPictures({url}, {.allowPrivateHosts = true, .connectTimeoutMs = 300, .totalTimeoutMs = 20000});
  // The limit is the behaviour here: far below the usual 10 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  for (const int fd : fillers) close(fd);
  close(listener);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].failure, "超时");
}

TEST_F(PictureFetchTest, APictureThatWouldPassTheDealsTotalIsLeftOutAndASmallerOneAfterItComes) {
  const std::size_t png = bot.pictureBytes("product.png").size();
  const std::size_t jpg = bot.pictureBytes("product.jpg").size();
  ASSERT_LT(png, jpg);
  const std::vector<FetchedPicture> got =
      fetchPictures(urls({"product.jpg", "product.png", "product.jpg", "product.png"}),
                    {.allowPrivateHosts = true, .maxTotalBytes = jpg + 2 * png});
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(got[0].fetched);
  EXPECT_TRUE(got[1].fetched);
  EXPECT_FALSE(got[2].fetched);
  EXPECT_EQ(got[2].failure, "图片合计超过" + platform::toText(static_cast<long long>(jpg + 2 * png)) + "字节");
  EXPECT_TRUE(got[2].bytes.empty());
  EXPECT_TRUE(got[3].fetched);
}

TEST_F(PictureFetchTest, TheCallerCanGiveUp) {
  int asked = 0;
  const auto started = std::chrono::steady_clock::now();
  const std::vector<FetchedPicture> got = fetchPictures(urls({"held.png", "held.png"}), kFromThisMachine, [&] {
    // Asked on the calling thread alone.
    return ++asked < 5;
  });
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ASSERT_EQ(got.size(), 2u);
  for (const FetchedPicture& picture : got) EXPECT_EQ(picture.failure, "已取消");
}

}  // namespace
}  // namespace quellbo::relay
