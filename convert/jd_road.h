#pragma once

#include "convert/conversion.h"

namespace quellbo::convert {

inline constexpr const char* kJdUserAgent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/50.0.2661.87 "
    "Safari/537.36";

// Hands the deal text with the user's cookie to the JD union converter and
// takes the converted text out of its answer.
ConversionResult convertJdLink(const ConversionRequest& request, const KeepGoing& keepGoing = {});

}  // namespace quellbo::convert
