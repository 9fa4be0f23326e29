#include "app/handlers.h"

#include "app/box_names.h"
#include "app/conversion_action.h"
#include "app/helpers.h"
#include "app/relay_control.h"
#include "app/relay_devices.h"
#include "app/remote_addresses.h"
#include "app/settings_file.h"
#include "app/update_check.h"
#include "assist/credentials.h"
#include "assist/help_links.h"
#include "platform/services.h"
#include "relay/chat/chat_delivery.h"
#include "relay/record/record_intake.h"

namespace quellbo::app {

namespace {

using platform::Form;

// "插件路径": composes the record file's path from the chosen folder and the
// group number, showing each step.
void choosePluginFolder() {
  platform::writeControlText(Form::Main, kRecordFileBox,
                             platform::browseForFolder("请选择酷Q目录下的\\data\\app\\com.talvek.msglog文件夹"));
  const Text pathTemplate = platform::readControlText(Form::Main, kRecordFileBox) + relay::kRecordFileTemplate;
  platform::showMessage(pathTemplate);
  const Text path = platform::replaceText(pathTemplate, "群号", platform::readControlText(Form::Main, kSourceGroupBox));
  platform::showMessage(path);
  platform::writeControlText(Form::Main, kRecordFileBox, path);
}

// "发送": the output box into the chat window named in 编辑框12, only while
// it holds a converted deal: someone else's links are never posted.
void deliverOutput() {
  const Text why = whyOutputNotSendable();
  if (!why.empty()) {
    platform::showMessage(why);
    return;
  }
  relay::deliverToChat(desktop(), platform::services(), platform::readControlText(Form::Main, kConvertedBox),
                       platform::readControlText(Form::Main, kChatWindowBox));
}

// The assistant and the help links take their addresses from the settings.
void openCredentials() {
  assist::openCredentialsWindow(helperProcess(Helper::Assistant), remoteAddresses().website, takeCredential);
}
void openDownloadPage() { assist::openHelpLink(remoteAddresses().downloadLink); }
void openCookieHelp() { assist::openHelpLink(remoteAddresses().helpLink); }

std::function<void()>& affiliateWindowOpener() {
  static std::function<void()> opener;
  return opener;
}

struct Binding {
  platform::Form form;
  const char* button;
  Handler handler;
};

constexpr Binding kBindings[] = {
    {platform::Form::Main, "按钮1", runConversion},
    {platform::Form::Main, "按钮3", openCredentials},
    {platform::Form::Main, "按钮4", choosePluginFolder},
    {platform::Form::Main, "按钮5", startRelay},
    {platform::Form::Main, "按钮6", stopRelay},
    {platform::Form::Main, "按钮7", openDownloadPage},
    {platform::Form::Main, "按钮8", openCookieHelp},
    {platform::Form::Main, "按钮9", deliverOutput},
    {platform::Form::Main, "按钮10", openRelayWindow},
    {platform::Form::Main, "按钮11", openAffiliateWindow},
    {platform::Form::Credentials, "按钮1", assist::openLoginPage},
    {platform::Form::Credentials, "按钮2", assist::fetchAppkey},
    {platform::Form::Credentials, "按钮3", assist::fetchSid},
};

}  // namespace

void takeCredential(const assist::CredentialValue& value) {
  // No other box is reachable from the assistant.
  platform::writeControlText(platform::Form::Main,
                             value.credential == assist::Credential::Appkey ? kAppkeyBox : kSidBox, value.value);
}

Handler clickHandler(platform::Form form, const Text& button) {
  for (const auto& b : kBindings) {
    if (b.form == form && button == b.button) return b.handler;
  }
  return nullptr;
}

void openAffiliateWindow() {
  if (affiliateWindowOpener()) affiliateWindowOpener()();
}

void setAffiliateWindowOpener(std::function<void()> opener) { affiliateWindowOpener() = std::move(opener); }

void onMainWindowCreated() {
  // One look for the settings folder serves both reads of the file.
  const Text settings = settingsPath();
  loadRemoteAddresses(settings);
  checkForUpdate();
  restoreEditBoxes(platform::Form::Main, settings);
}

void onMainWindowDestroying() {
  settleConversionForClose();
  saveEditBoxes(platform::Form::Main);
  endRelay();
}

}  // namespace quellbo::app
