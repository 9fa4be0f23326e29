#pragma once

#include "convert/conversion.h"
#include "net/http_read.h"

namespace quellbo::convert {

// What the status box says about a transfer that gave no complete answer.
Text transferWords(net::TransferError error);

// The Taobao service road on its own, for one piece of text.
ConversionResult convertTaobaoToken(const ConversionRequest& request, const KeepGoing& keepGoing);

}  // namespace quellbo::convert
