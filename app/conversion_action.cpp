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

// The presses of "转换→" in this run, and what the latest one left.
struct Conversions {
  unsigned started = 0;  // counts the presses
  unsigned settled = 0;  // the latest press whose conversion has ended
  Text statusBefore;     // the status box before the conversions under way
  bool converted = false;
  Text output;  // the output box as the latest conversion left it, when it converted
};

Conversions& conversions() {
  static Conversions state;
  return state;
}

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
  Conversions& state = conversions();
  if (state.settled == state.started) state.statusBefore = box(kStatusBox);
  const unsigned mine = ++state.started;
  state.converted = false;
  state.output.clear();
  const Text input = box(kDealBox);
  // The previous result goes, so that nobody copies it as this deal's.
  platform::writeControlText(Form::Main, kConvertedBox, "");
  platform::writeControlText(Form::Main, kStatusBox, "转换中…");
  const convert::ConversionResult result = convertWithWindowSettings(input);
  if (mine != state.started) return;
  state.settled = mine;
  // A window that closed meanwhile has no boxes left to show the result in.
  if (!platform::isWindowOpen(Form::Main)) return;
  platform::writeControlText(Form::Main, kConvertedBox, result.text);
  platform::writeControlText(Form::Main, kStatusBox, convert::statusText(result));
  // As the box hands it back, so that any later change to it shows.
  state.converted = result.outcome == convert::Outcome::Converted;
  if (state.converted) state.output = box(kConvertedBox);
  // The JD road has always paused a second before the next click counts.
  if (platform::findText(input, "jd") != -1) platform::waitMs(1000);
}

Text whyOutputNotSendable() {
  const Conversions& state = conversions();
  if (state.settled != state.started) return "未发送：正在转换，请等转换完毕再发送";
  if (state.started == 0) return "未发送：还没有转换过，输出框里的不是转换结果，请先点“转换→”";
  if (!state.converted) return "未发送：上次转换没有成功，输出框里的是原文，不是转换结果";
  if (box(kConvertedBox) != state.output) return "未发送：输出框在转换后改动过，已不是转换结果，请重新转换";
  return {};
}

void settleConversionForClose() {
  const Conversions& state = conversions();
  if (state.settled != state.started) platform::writeControlText(Form::Main, kStatusBox, state.statusBefore);
}

}  // namespace quellbo::app
