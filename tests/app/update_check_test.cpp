#include "app/update_check.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/command_line.h"
#include "app/handlers.h"
#include "app/remote_addresses.h"
#include "app/settings_file.h"
#include "platform/encodings.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "tests/support/fake_helper_process.h"
#include "tests/support/fake_services.h"
#include "tests/support/program_forms.h"
#include "tests/support/standin_server.h"
#include "tests/support/temp_dir.h"

namespace quellbo::app {
namespace {

using platform::Form;

// Plays the child the check started: runs its command here, hands on what it
// prints, and ends.
void runChild(test::FakeHelperProcess& child) {
  ASSERT_TRUE(child.running);
  std::vector<std::string> args;
  for (const Text& argument : child.launches.back().arguments) args.push_back(platform::toUtf8(argument));
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(runCommandLine(args, {in, out, err}), 0) << err.str();
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) child.print(line);
  child.end();
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running());
    platform::writeIniValue(dir.fileText("setsoft.ini"), kServiceSection, "更新服务器", Text(server.baseUrl()));
    loadRemoteAddresses(dir.fileText("setsoft.ini"));
  }
  void TearDown() override { loadRemoteAddresses(dir.fileText("none.ini")); }

  test::StandinServer server;
  test::TempDir dir;
};

TEST_F(UpdateCheckTest, OnlyANewerEditionClosesTheProgram) {
  struct Case {
    std::string document;
    bool newer;
    Text opened;
  };
  const Case cases[] = {
      {R"({"edition":"2.2","address":"http://127.0.0.1/new.html"})", true, "http://127.0.0.1/new.html"},
      {R"({"edition":2.2,"address":"https://127.0.0.1/new.html"})", true, "https://127.0.0.1/new.html"},
      {R"({"edition":"2.1","address":"http://127.0.0.1/new.html"})", false, ""},
      {R"({"edition":"2.10","address":"http://127.0.0.1/new.html"})", false, ""},
      {R"({"edition":"2.1000001","address":"http://127.0.0.1/new.html"})", false, ""},
      {"<html>502 Bad Gateway</html>", false, ""},
      {R"({"address":"http://127.0.0.1/new.html"})", false, ""},
      // A newer edition with an address that is no web page: the message and
      // the close still come, the address is not opened.
      {R"({"edition":"3","address":"file:///etc/passwd"})", true, ""},
      {R"({"edition":"3"})", true, ""},
  };
  for (const auto& c : cases) {
    server.setUpdateDocument(c.document);
    test::FakeServices fake{test::programForms()};
    test::FakeHelperProcess child(app::Helper::UpdateCheck);
    checkForUpdate();
    fake.advance(kUpdateCheckDelayMs - 1);
    EXPECT_TRUE(child.launches.empty()) << "the window is drawn before the server is asked";
    fake.advance(1);
    ASSERT_EQ(child.launches.size(), 1u);
    EXPECT_EQ(child.launches[0].program, platform::joinPath(platform::runDirectory(), "quellbo"));
    EXPECT_FALSE(child.launches[0].owner) << "the window stays usable while the server is asked";
    runChild(child);
    fake.processEvents();
    EXPECT_TRUE(fake.open[Form::Main]) << "the close is queued, not done at once";
    fake.processEvents();
    EXPECT_EQ(!fake.open[Form::Main], c.newer) << c.document;
    EXPECT_EQ(fake.messages, c.newer ? std::vector<Text>{kUpdateMessage} : std::vector<Text>{}) << c.document;
    EXPECT_EQ(fake.openedUrls, c.opened.empty() ? std::vector<Text>{} : std::vector<Text>{c.opened}) << c.document;
  }
}

TEST_F(UpdateCheckTest, ClosingForAnUpdateStoresBackWhatWasRestored) {
  server.setUpdateDocument(R"({"edition":"2.2","address":"http://127.0.0.1/new.html"})");
  const Text settings = settingsPath();
  platform::deleteFile(settings);
  platform::writeIniValue(settings, kServiceSection, "更新服务器", Text(server.baseUrl()));
  {
    test::FakeServices lastRun{test::programForms()};
    lastRun.setText("编辑框3", "my-appkey");
    lastRun.setText("编辑框1", "两行\r\n\"文本\"");
    lastRun.setText("编辑框14", "9.9");  // the check still compares the form's own 2.1
    saveEditBoxes(Form::Main);
  }
  std::string before;
  ASSERT_TRUE(platform::readFileBytes(settings, before));

  test::FakeServices fake{test::programForms()};
  test::FakeHelperProcess child(app::Helper::UpdateCheck);
  fake.onWindowDestroying = [](Form form) {
    if (form == Form::Main) onMainWindowDestroying();
  };
  onMainWindowCreated();
  EXPECT_EQ(fake.text("编辑框3"), "my-appkey") << "restored as the window shows";
  fake.advance(kUpdateCheckDelayMs);
  runChild(child);
  fake.processEvents();
  EXPECT_EQ(fake.messages, std::vector<Text>{kUpdateMessage});
  fake.processEvents();
  EXPECT_FALSE(fake.open[Form::Main]);
  std::string after;
  platform::readFileBytes(settings, after);
  EXPECT_EQ(after, before);
  platform::deleteFile(settings);
}

TEST_F(UpdateCheckTest, AnUnreachableServerShowsNothing) {
  platform::writeIniValue(dir.fileText("setsoft.ini"), kServiceSection, "更新服务器", Text("http://127.0.0.1:1"));
  loadRemoteAddresses(dir.fileText("setsoft.ini"));
  test::FakeServices fake{test::programForms()};
  test::FakeHelperProcess child(app::Helper::UpdateCheck);
  checkForUpdate();
  fake.advance(kUpdateCheckDelayMs);
  runChild(child);
  fake.processEvents();
  EXPECT_TRUE(fake.messages.empty());
  EXPECT_TRUE(fake.open[Form::Main]);
}

TEST_F(UpdateCheckTest, OnlyTheChildsOwnLineIsBelieved) {
  server.setUpdateDocument(R"({"edition":"9","address":"http://127.0.0.1/new.html"})");
  const std::string lines[] = {
      "",
      "9\thttp://127.0.0.1/new.html",
      "latest 9 http://127.0.0.1/new.html",
      "latest\t9",
      "latest\t9\thttp://127.0.0.1/new.html\textra",
      "LATEST\t9\thttp://127.0.0.1/new.html",
  };
  for (const auto& line : lines) {
    test::FakeServices fake{test::programForms()};
    test::FakeHelperProcess child(app::Helper::UpdateCheck);
    checkForUpdate();
    fake.advance(kUpdateCheckDelayMs);
    child.print(line);
    child.end();
    fake.processEvents();
    EXPECT_TRUE(fake.messages.empty()) << line;
    EXPECT_TRUE(fake.openedUrls.empty()) << line;
    EXPECT_TRUE(fake.open[Form::Main]) << line;
  }
}

TEST_F(UpdateCheckTest, AChildThatCannotStartShowsNothing) {
  for (const auto outcome : {platform::HelperStart::Missing, platform::HelperStart::Failed}) {
    test::FakeServices fake{test::programForms()};
    test::FakeHelperProcess child(app::Helper::UpdateCheck);
    child.outcome = outcome;
    checkForUpdate();
    fake.advance(kUpdateCheckDelayMs);
    fake.processEvents();
    EXPECT_EQ(child.launches.size(), 1u);
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_TRUE(fake.open[Form::Main]);
  }
}

TEST(LatestLineTest, FieldsComeBackAsTheServerWroteThemWithoutBreakingTheLine) {
  struct Case {
    LatestEdition written;
    LatestEdition read;
  };
  const Case cases[] = {
      {{"2.2", "http://127.0.0.1/new.html"}, {"2.2", "http://127.0.0.1/new.html"}},
      {{"", ""}, {"", ""}},
      {{"新版", "https://127.0.0.1/下载"}, {"新版", "https://127.0.0.1/下载"}},
      {{"3\t4", "http://a\r\nlatest\t9\tx"}, {"3 4", "http://a  latest 9 x"}},
  };
  for (const auto& c : cases) {
    const std::string line = formatLatestLine(c.written);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(parseLatestLine(line), c.read) << line;
  }
}

}  // namespace
}  // namespace quellbo::app
