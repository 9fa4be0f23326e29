#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "assist/credential_line.h"
#include "platform/helper_process.h"
#include "platform/text.h"

namespace quellbo::assist {

// The browser control of the credentials window and where it stands.
inline constexpr const char* kBrowserControl = "超文本浏览框1";
inline constexpr int kBrowserTop = 40;

// Pages of the conversion service's web site, below its 网站 address.
inline constexpr const char* kRegisterPage = "/user/user_register.html";
inline constexpr const char* kLoginPage = "/user/user_login.html";
inline constexpr const char* kAppkeyPage = "/user/open/open_appkey.aspx";
inline constexpr const char* kSidPage = "/user/shouquan.html";

inline constexpr const char* kRememberCookie = "记得勾选【记住COOKIE】";

// How long the user has to copy a value before the clipboard is read.
inline constexpr int kCopyDelayMs = 5000;

// The credentials window is a program of its own beside the main one, so
// that only it loads the browser engine.
inline constexpr const char* kAssistantProgram = "quellbo-browser";
inline constexpr const char* kAssistantMissing = "找不到浏览器助手程序：";
inline constexpr const char* kAssistantFailed = "浏览器助手程序无法启动：";

// In the main program.

// Where a value the assistant reports goes: the main window's appkey or sid
// box.
using CredentialTaken = std::function<void(const CredentialValue& value)>;

// "注册api/获取appkey/获取sid": starts the assistant program on the web site
// at that address, in helper. The main window is disabled until it ends.
void openCredentialsWindow(platform::HelperProcess& helper, const Text& website, CredentialTaken taken);
// A line the assistant printed: a value it reports goes to taken; any other
// line changes nothing.
void receiveAssistantLine(std::string_view line, const CredentialTaken& taken);

// In the assistant program.

struct AssistantSetup {
  Text website;  // the 网站 address the main program passed on
  // Carries one line to the main program.
  std::function<void(const std::string& line)> sendLine;
};
void setUpAssistant(AssistantSetup setup);

// The assistant fills the screen and shows the registration page.
void onCredentialsWindowCreated();
// Every loaded document refits the browser control to the window.
void onBrowserDocumentReady(int frame);
// "登录".
void openLoginPage();
// "获取appkey" and "获取sid": the value the user copies goes to the main
// program.
void fetchAppkey();
void fetchSid();

}  // namespace quellbo::assist
