#include "app/conversion_action.h"

#include "app/box_names.h"
#include "app/conversion_settings.h"
#include "app/settings_file.h"
#include "platform/services.h"
#include "platform/wait.h"

namespace quellbo::app {

using platform::Form;

namespace {

Text box(const char* name) { return platform::readControlText(Form::Main, name); }

// Keeps the window's events running during a request; false once the main
// window is closing, which abandons the request.
bool keepWindowAlive() {
  platform::processEvents();
  return platform::isWindowOpen(Form::Main);
}

}  // namespace

convert::ConversionRequest conversionRequest(const Text& dealText) {
  // The accounts are read at each conversion, so that what 联盟设置 saved counts at once.
  return conversionRequest(dealText, box, remoteAddresses(), loadAffiliateAccounts(settingsPath()));
}

convert::ConversionResult convertWithWindowSettings(const Text& dealText) {
  return convert::convertDeal(conversionRequest(dealText), keepWindowAlive);
}

relay::Converter relayConverter(std::shared_ptr<const net::Connections> connections) {
  convert::ConversionRequest account = conversionRequest({});
  account.connections = connections.get();
  return [account = std::move(account), connections = std::move(connections)](const Text& dealText,
                                                                              const convert::KeepGoing& keepGoing) {
    convert::ConversionRequest request = account;
    request.dealText = dealText;
    return convert::convertDeal(request, keepGoing);
  };
}

void runConversion() {
  // The window stays live while a request waits, so "转换→" can be pressed
  // again meanwhile; the latest press wins and an overtaken result is dropped.
  static unsigned latest = 0;
  const unsigned mine = ++latest;
  const Text input = box(kDealBox);
  // The previous result goes, so that nobody copies it as this deal's.
  platform::writeControlText(Form::Main, kConvertedBox, "");
  platform::writeControlText(Form::Main, kStatusBox, "转换中…");
  const convert::ConversionResult result = convertWithWindowSettings(input);
  // A window that closed meanwhile has no boxes left to show the result in.
  if (!platform::isWindowOpen(Form::Main) || mine != latest) return;
  platform::writeControlText(Form::Main, kConvertedBox, result.text);
  platform::writeControlText(Form::Main, kStatusBox, convert::statusText(result));
  // The JD road has always paused a second before the next click counts.
  if (platform::findText(input, "jd") != -1) platform::waitMs(1000);
}

}  // namespace quellbo::app
