/*
 * Tests the assistant's credential handlers against fake services with a virtual clock. A fetch
 * navigates to a page, shows a prompt, waits five seconds, shows the clipboard in a confirmation,
 * and then either waits again (OK) or takes the value (Cancel). setUpAssistantFor wires the
 * assistant's sendLine straight into receiveAssistantLine with app::takeCredential, so a finished
 * fetch has already written its value into the main form's box. Each test builds a FakeServices
 * before calling a handler and then reads navigations, messages and box texts from it. Further
 * tests cover starting the helper program and its failures, the credential line's round trip and
 * rejection, and the button bindings.
 */
#include "assist/credentials.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/handlers.h"
#include "app/remote_addresses.h"
#include "assist/credential_line.h"
#include "platform/files.h"
#include "tests/support/fake_helper_process.h"
#include "tests/support/fake_services.h"
#include "tests/support/program_forms.h"

namespace quellbo::assist {
namespace {

using platform::Form;

constexpr const char* kWebsite = "http://127.0.0.1:8765";

Text page(const char* path) { return Text(kWebsite) + path; }

// The assistant's handlers as the assistant program sets them up, its lines
// read by the main program's side, as the two programs are wired together.
void setUpAssistantFor(std::vector<std::string>* sent = nullptr) {
  // Each line is recorded when a vector is given and then passed to the receiver at once, so the
  // target box is written before the fetch returns.
  setUpAssistant({.website = kWebsite, .sendLine = [sent](const std::string& line) {
                    if (sent != nullptr) sent->push_back(line);
                    receiveAssistantLine(line, app::takeCredential);
                  }});
}

// The expected behaviour of one fetch handler: the page it opens, the first prompt, the head and
// tail around the clipboard value in the confirmation, the message after the OK path, and the box
// it fills.
struct FetchCase {
  const char* name;
  void (*fetch)();
  const char* page;
  const char* prompt;
  const char* head;
  const char* tail;
  const char* done;
  const char* target;
};

// Both handlers follow one flow and differ only in texts, page and box: appkey fills 编辑框3 and sid
// fills 编辑框4.
const FetchCase kFetchCases[] = {
    {"appkey", fetchAppkey, "/user/open/open_appkey.aspx", "请手动复制appkey内容，5秒后自动弹窗", "已复制appkey   ",
     "如弹窗未出现appkey，请点击【确认】，否则请点击【取消】", "已自动填写至appkey栏", "编辑框3"},
    {"sid", fetchSid, "/user/shouquan.html", "授权账号ID  即SID,请手动复制6位SID，5秒后自动弹窗", "已复制sid   ",
     "如弹窗未出现sid，请点击【确认】，否则请点击【取消】", "已自动填写至sid栏", "编辑框4"},
};

class FetchTest : public ::testing::TestWithParam<FetchCase> {
 protected:
  void SetUp() override {
    setUpAssistantFor(&m_sent);
    // A known starting value makes any write, including an empty one, visible.
    m_fake.setText(GetParam().target, "stored value");
    // Preloaded, so the OK test can see that the first confirmation shows what was on the
    // clipboard before the click.
    m_fake.clipboard = "copied before the click";
    // Every time in these tests is measured from this mark on the virtual clock.
    m_start = m_fake.now;
    // When each box shows, and what the clipboard holds then.
    m_fake.onMessage = [this](const Text&) { m_shownAt.push_back(m_fake.now - m_start); };
  }

  // The user copies text at a moment of the virtual clock.
  void copyAt(std::uint64_t ms, const Text& text) {
    // Scheduled at an absolute virtual time, so copyAt(3000, …) changes the clipboard 3000 ms
    // after m_start.
    m_fake.queueEvent([this, text] { m_fake.clipboard = text; }, m_start + ms);
  }

  // Plain concatenation: with appkey and "value-1" this is the head "已复制appkey   ", then
  // "value-1", then the tail.
  Text confirmation(const Text& value) const { return GetParam().head + value + GetParam().tail; }

  test::FakeServices m_fake{test::programForms()};
  std::uint64_t m_start = 0;
  std::vector<std::uint64_t> m_shownAt;
  std::vector<std::string> m_sent;
};

// Trace: the prompt shows at 0 and is answered Ok, then the five-second wait runs. The copy at
// 3000 falls inside it, so the confirmation shows value-1. The clipboard changes to value-2 while
// that box is open, but Cancel keeps the value-1 read before it.
TEST_P(FetchTest, CancelWritesTheValueReadAfterTheFirstWaitAtOnce) {
  const FetchCase& c = GetParam();
  copyAt(3000, "value-1");
  // Answers are consumed in order, one per box shown.
  m_fake.messageAnswers = {platform::MessageAnswer::Ok, platform::MessageAnswer::Cancel};
  // A copy made while the confirmation is open comes too late for Cancel.
  m_fake.onMessage = [this, &c](const Text& content) {
    m_shownAt.push_back(m_fake.now - m_start);
    if (content == confirmation("value-1")) m_fake.clipboard = "value-2";
  };

  c.fetch();

  EXPECT_EQ(m_fake.navigations, std::vector<Text>{page(c.page)});
  ASSERT_EQ(m_fake.messageButtons.size(), 2u);
  EXPECT_EQ(m_fake.messageButtons[0],
            (std::pair<Text, platform::MessageButtons>{c.prompt, platform::MessageButtons::Ok}));
  EXPECT_EQ(m_fake.messageButtons[1],
            (std::pair<Text, platform::MessageButtons>{confirmation("value-1"), platform::MessageButtons::OkCancel}));
  EXPECT_EQ(m_fake.text(c.target), "value-1");
  // Together with the check above, this shows Cancel sends exactly the value that the confirmation
  // displayed.
  EXPECT_EQ(m_sent.size(), 1u) << "one line per fetch";
  // The wait starts once the prompt is closed and lasts five seconds.
  ASSERT_EQ(m_shownAt.size(), 2u);
  // At least 5000 ms of virtual time separate the prompt from the confirmation.
  EXPECT_GE(m_shownAt[1] - m_shownAt[0], 5000u);
  // Staying under 5100 ms in total rules out a second five-second wait.
  EXPECT_LT(m_fake.now - m_start, 5100u) << "no second wait after Cancel";
}

TEST_P(FetchTest, OkWaitsAgainAndWritesTheNewValue) {
  const FetchCase& c = GetParam();
  // The first wait ends at about 5000, so a copy at 7000 lands only in the second wait, which runs
  // from 5000 to 10000.
  copyAt(7000, "value-2");  // during the second wait only
  // Three answers: the prompt, the confirmation's Ok (which starts the second wait), and the
  // closing message.
  m_fake.messageAnswers = {platform::MessageAnswer::Ok, platform::MessageAnswer::Ok, platform::MessageAnswer::Ok};

  c.fetch();

  ASSERT_EQ(m_fake.messageButtons.size(), 3u);
  // The first confirmation still shows the preloaded text, because nothing was copied in time.
  EXPECT_EQ(m_fake.messageButtons[1],
            (std::pair<Text, platform::MessageButtons>{confirmation("copied before the click"),
                                                       platform::MessageButtons::OkCancel}));
  EXPECT_EQ(m_fake.messageButtons[2],
            (std::pair<Text, platform::MessageButtons>{c.done, platform::MessageButtons::Ok}));
  EXPECT_EQ(m_fake.text(c.target), "value-2");
  ASSERT_EQ(m_shownAt.size(), 3u);
  // The second wait lasts the same five seconds as the first.
  EXPECT_GE(m_shownAt[2] - m_shownAt[1], 5000u);
}

// An empty clipboard is not rejected: the confirmation shows only head and tail, and the box is
// cleared from "stored value".
TEST_P(FetchTest, AnEmptyClipboardIsConfirmedAndWrittenAsItIs) {
  const FetchCase& c = GetParam();
  m_fake.clipboard.clear();
  m_fake.messageAnswers = {platform::MessageAnswer::Ok, platform::MessageAnswer::Cancel};

  c.fetch();

  ASSERT_EQ(m_fake.messages.size(), 2u);
  EXPECT_EQ(m_fake.messages[1], confirmation(""));
  EXPECT_EQ(m_fake.text(c.target), "");
}

// Names each instance after its case, such as Credentials/FetchTest.X/appkey.
INSTANTIATE_TEST_SUITE_P(Credentials, FetchTest, ::testing::ValuesIn(kFetchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CredentialsTest, LoginPageNavigatesThenReminds) {
  test::FakeServices fake{test::programForms()};
  setUpAssistantFor();
  std::size_t navigationsWhenShown = 0;
  // Records the navigation count at the moment the reminder shows, to prove the order.
  fake.onMessage = [&](const Text&) { navigationsWhenShown = fake.navigations.size(); };

  openLoginPage();

  EXPECT_EQ(fake.navigations, std::vector<Text>{page("/user/user_login.html")});
  EXPECT_EQ(navigationsWhenShown, 1u) << "the page is on its way before the reminder shows";
  EXPECT_EQ(fake.messageButtons, (std::vector<std::pair<Text, platform::MessageButtons>>{
                                     {"记得勾选【记住COOKIE】", platform::MessageButtons::Ok}}));
}

TEST(CredentialsTest, CreatedWindowIsMaximizedAndStartsOnTheRegistrationPage) {
  test::FakeServices fake{test::programForms()};
  setUpAssistantFor();
  onCredentialsWindowCreated();
  EXPECT_TRUE(fake.maximized[Form::Credentials]);
  EXPECT_EQ(fake.navigations, std::vector<Text>{page("/user/user_register.html")});
  // Only onBrowserDocumentReady resizes the browser, and none has run here.
  EXPECT_EQ(fake.control(Form::Credentials, "超文本浏览框1")->size, (platform::Size{336, 176}))
      << "the design size holds until a document is ready";
}

TEST(CredentialsTest, EveryDocumentReadyFitsTheBrowserToTheClientArea) {
  test::FakeServices fake{test::programForms()};
  const platform::Size sizes[] = {{1280, 1000}, {800, 600}};
  // The second size is smaller than the first, so the browser follows the client area down as well
  // as up.
  for (const platform::Size size : sizes) {
    fake.clientSizes[Form::Credentials] = size;
    onBrowserDocumentReady(1);
    EXPECT_EQ(fake.control(Form::Credentials, "超文本浏览框1")->size, size);
  }
}

TEST(CredentialsTest, MainButtonStartsTheAssistantProgramBesideThisOne) {
  test::FakeServices fake{test::programForms()};
  test::FakeHelperProcess helper;
  // The handler is looked up the same way the main form's button would be.
  const app::Handler open = app::clickHandler(Form::Main, "按钮3");
  ASSERT_NE(open, nullptr);

  open();
  // Exactly one launch must result from the two calls.
  open();  // the main window is disabled meanwhile; a second start would be a second assistant

  // The helper is expected beside the running program, receiving the website address from the
  // settings.
  const platform::HelperLaunch expected{
      .program = platform::joinPath(platform::runDirectory(), "quellbo-browser"),
      .arguments = {"--website", app::remoteAddresses().website},
      .owner = Form::Main,
  };
  EXPECT_EQ(helper.launches, std::vector<platform::HelperLaunch>{expected});
  EXPECT_TRUE(fake.messages.empty());
  EXPECT_TRUE(fake.openedWindows.empty()) << "no window of this program opens";
}

TEST(CredentialsTest, AnAssistantThatCannotStartIsReportedAndCanBeTriedAgain) {
  const Text program = platform::joinPath(platform::runDirectory(), "quellbo-browser");
  // Each outcome must give its own message, which ends with the full program path.
  const struct {
    platform::HelperStart outcome;
    Text message;
  } cases[] = {
      {platform::HelperStart::Missing, "找不到浏览器助手程序：" + program},
      {platform::HelperStart::Failed, "浏览器助手程序无法启动：" + program},
  };
  for (const auto& c : cases) {
    // Fresh fakes per case, so counts do not carry over.
    test::FakeServices fake{test::programForms()};
    test::FakeHelperProcess helper;
    helper.outcome = c.outcome;
    openCredentialsWindow(helper, kWebsite, app::takeCredential);
    EXPECT_EQ(fake.messageButtons,
              (std::vector<std::pair<Text, platform::MessageButtons>>{{c.message, platform::MessageButtons::Ok}}));
    // After a failure nothing blocks a retry, so the second open launches again.
    openCredentialsWindow(helper, kWebsite, app::takeCredential);
    EXPECT_EQ(helper.launches.size(), 2u);
  }
}

TEST(CredentialsTest, ValuesTheAssistantReportsReachTheirBoxesAndNothingElse) {
  test::FakeServices fake{test::programForms()};
  test::FakeHelperProcess helper;
  openCredentialsWindow(helper, kWebsite, app::takeCredential);
  fake.setText("编辑框1", "deal text");
  fake.setText("编辑框5", "pid");

  helper.print(formatCredentialLine({Credential::Appkey, "key 1"}));
  helper.print(formatCredentialLine({Credential::Sid, "654321"}));
  // A JSON line naming a box directly is ignored, and so is non-JSON noise; only the two
  // credential lines write.
  helper.print(R"({"编辑框5":"overwritten"})");
  helper.print("Warning: engine noise on stdout");

  EXPECT_EQ(fake.text("编辑框3"), "key 1");
  EXPECT_EQ(fake.text("编辑框4"), "654321");
  EXPECT_EQ(fake.text("编辑框1"), "deal text");
  EXPECT_EQ(fake.text("编辑框5"), "pid");

  // Until end, the helper counts as running; after it, opening again starts a second launch.
  helper.end();
  openCredentialsWindow(helper, kWebsite, app::takeCredential);
  EXPECT_EQ(helper.launches.size(), 2u) << "once it has ended it can be opened again";
}

TEST(CredentialLineTest, AValueSurvivesTheLineWhateverItHolds) {
  const CredentialValue values[] = {
      {Credential::Appkey, "demo-appkey-0001"},
      {Credential::Sid, ""},
      {Credential::Sid, "两行\r\n\"引号\"\t\\"},
      {Credential::Appkey, std::string("nul\0inside", 10)},
  };
  for (const CredentialValue& value : values) {
    const std::string line = formatCredentialLine(value);
    // The formatted line never holds '\n', so a value with line breaks still travels as one line.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(parseCredentialLine(line), value) << line;
  }
}

TEST(CredentialLineTest, AMalformedLineChangesNothing) {
  // These cover non-JSON text, an unclosed object, non-string values, arrays, a bare string, an
  // empty object, two keys, a wrong case, unknown keys, a box name, trailing text and invalid
  // UTF-8.
  const char* lines[] = {
      "",
      "appkey=abc",
      R"({"appkey":"abc")",
      R"({"appkey":42})",
      R"({"appkey":null})",
      R"({"appkey":["abc"]})",
      R"(["appkey","abc"])",
      R"("appkey")",
      R"({})",
      R"({"appkey":"abc","sid":"123"})",
      R"({"Appkey":"abc"})",
      R"({"pid":"abc"})",
      R"({"编辑框5":"abc"})",
      R"({"appkey":"abc"} trailing)",
      "{\"appkey\":\"\xff\xfe\"}",
  };
  test::FakeServices fake{test::programForms()};
  fake.setText("编辑框3", "kept key");
  fake.setText("编辑框4", "kept sid");
  for (const char* line : lines) {
    EXPECT_EQ(parseCredentialLine(line), std::nullopt) << line;
    // Beyond parse returning nullopt, feeding each line to the receiver must leave both boxes as
    // they were.
    receiveAssistantLine(line, app::takeCredential);
  }
  // The value alone is kMaxCredentialLine characters long, so with its JSON wrapper the line
  // exceeds the limit.
  const std::string tooLong = R"({"appkey":")" + std::string(kMaxCredentialLine, 'a') + R"("})";
  EXPECT_EQ(parseCredentialLine(tooLong), std::nullopt);
  receiveAssistantLine(tooLong, app::takeCredential);
  EXPECT_EQ(fake.text("编辑框3"), "kept key");
  EXPECT_EQ(fake.text("编辑框4"), "kept sid");
}

TEST(CredentialsTest, AssistantButtonsAreBound) {
  const struct {
    const char* button;
    app::Handler handler;
  } bindings[] = {{"按钮1", openLoginPage}, {"按钮2", fetchAppkey}, {"按钮3", fetchSid}};
  // The handlers are compared as function pointers, so the check needs the exact functions.
  for (const auto& b : bindings) EXPECT_EQ(app::clickHandler(Form::Credentials, b.button), b.handler) << b.button;
}

}  // namespace
}  // namespace quellbo::assist
