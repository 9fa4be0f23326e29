#pragma once

#include "convert/conversion.h"

namespace quellbo::app {

// The conversion of a deal text with the account, token style, cookie and
// addresses the window holds now, and the affiliate accounts of the settings.
convert::ConversionRequest conversionRequest(const Text& dealText);
// A conversion with the window kept alive meanwhile.
convert::ConversionResult convertKeepingWindowAlive(const convert::ConversionRequest& request);
// The window's settings of now, the window kept alive, over the caller's
// kept-alive connections when it has them.
convert::ConversionResult convertWithWindowSettings(const Text& dealText,
                                                    const net::Connections* connections = nullptr);

// "转换→": 编辑框1 converted into 编辑框2, the outcome in 编辑框8.
void runConversion();

}  // namespace quellbo::app
