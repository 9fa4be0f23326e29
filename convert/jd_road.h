#pragma once

#include <optional>

#include "convert/conversion.h"

namespace quellbo::convert {

inline constexpr const char* kJdUserAgent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/50.0.2661.87 "
    "Safari/537.36";

// Hands the deal text with the user's cookie to the JD union converter and
// takes the converted text out of its answer.
ConversionResult convertJdLink(const ConversionRequest& request, const KeepGoing& keepGoing = {});

// The converted text in an answer of the JD union converter: the "content"
// member directly followed by "errCode", its escaped line breaks as CR LF;
// "" when the answer has none, nothing when it could not be searched.
std::optional<Text> jdConvertedText(const Text& answer);

}  // namespace quellbo::convert
