#include "assist/credentials.h"

#include "assist/credential_line.h"
#include "platform/files.h"
#include "platform/helper_process.h"
#include "platform/services.h"
#include "platform/wait.h"

namespace quellbo::assist {

namespace {

using platform::Form;

// What differs between fetching the appkey and the sid.
struct CredentialFetch {
  Credential credential;
  const char* page;
  const char* prompt;
  const char* confirmHead;
  const char* confirmTail;
  const char* done;
};

constexpr CredentialFetch kAppkey{
    Credential::Appkey,
    kAppkeyPage,
    "请手动复制appkey内容，5秒后自动弹窗",
    "已复制appkey   ",
    "如弹窗未出现appkey，请点击【确认】，否则请点击【取消】",
    "已自动填写至appkey栏",
};

constexpr CredentialFetch kSid{
    Credential::Sid,
    kSidPage,
    "授权账号ID  即SID,请手动复制6位SID，5秒后自动弹窗",
    "已复制sid   ",
    "如弹窗未出现sid，请点击【确认】，否则请点击【取消】",
    "已自动填写至sid栏",
};

AssistantSetup& assistant() {
  static AssistantSetup setup;
  return setup;
}

void navigate(const char* page) { platform::services().navigateBrowser(Form::Credentials, assistant().website + page); }

// The user copies the value by hand while the wait keeps the browser alive;
// OK in the confirmation means the copy was not done yet and earns a second
// wait. Whatever the clipboard held last is sent either way.
void fetchCredential(const CredentialFetch& fetch) {
  navigate(fetch.page);
  platform::showMessage(fetch.prompt);
  platform::waitMs(kCopyDelayMs);
  Text copied = platform::getClipboardText();
  const platform::MessageAnswer answer =
      platform::showMessage(fetch.confirmHead + copied + fetch.confirmTail, platform::MessageButtons::OkCancel);
  if (answer == platform::MessageAnswer::Ok) {
    platform::waitMs(kCopyDelayMs);
    copied = platform::getClipboardText();
    platform::showMessage(fetch.done);
  }
  if (assistant().sendLine) assistant().sendLine(formatCredentialLine({fetch.credential, copied}));
}

}  // namespace

void openCredentialsWindow(platform::HelperProcess& helper, const Text& website, CredentialTaken taken) {
  if (helper.isRunning()) return;
  const Text program = platform::joinPath(platform::runDirectory(), kAssistantProgram);
  const platform::HelperStart started =
      helper.start({.program = program, .arguments = {"--website", website}, .owner = Form::Main},
                   {.line = [taken = std::move(taken)](const std::string& line) { receiveAssistantLine(line, taken); },
                    .finished = nullptr});
  if (started == platform::HelperStart::Missing) platform::showMessage(kAssistantMissing + program);
  if (started == platform::HelperStart::Failed) platform::showMessage(kAssistantFailed + program);
}

void receiveAssistantLine(std::string_view line, const CredentialTaken& taken) {
  const std::optional<CredentialValue> value = parseCredentialLine(line);
  if (value && taken) taken(*value);
}

void setUpAssistant(AssistantSetup setup) { assistant() = std::move(setup); }

void onCredentialsWindowCreated() {
  platform::services().maximizeWindow(Form::Credentials);
  navigate(kRegisterPage);
}

void onBrowserDocumentReady(int) {
  platform::services().setControlSize(Form::Credentials, kBrowserControl,
                                      platform::services().clientSize(Form::Credentials));
}

void openLoginPage() {
  navigate(kLoginPage);
  platform::showMessage(kRememberCookie);
}

void fetchAppkey() { fetchCredential(kAppkey); }

void fetchSid() { fetchCredential(kSid); }

}  // namespace quellbo::assist
