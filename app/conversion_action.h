#pragma once

#include <memory>

#include "convert/conversion.h"
#include "relay/relay_engine.h"

namespace quellbo::app {

// The conversion of a deal text with the account, token style, cookie and
// addresses the window holds now, and the affiliate accounts of the settings.
convert::ConversionRequest conversionRequest(const Text& dealText);
// The conversion with the window's settings, the window kept alive.
convert::ConversionResult convertWithWindowSettings(const Text& dealText);
// The conversion as the relay makes it on its worker: the window's settings
// as they are at this call, over the kept-alive connections when given.
// It reads no box and runs no events.
relay::Converter relayConverter(std::shared_ptr<const net::Connections> connections = nullptr);

// "转换→": 编辑框1 converted into 编辑框2, the outcome in 编辑框8.
void runConversion();

// Why "发送" may not post the output box now, in the user's words; empty when
// it may. Only the output of the latest "转换→", when it converted, goes, and
// only while the box still holds what that conversion wrote into it.
Text whyOutputNotSendable();
// The main window is closing: a conversion under way puts the status box
// back as it was before it, so that "转换中…" is not what the next start shows.
void settleConversionForClose();

}  // namespace quellbo::app
