#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quellbo::convert {

// The parameters of one open-platform call, UTF-8 names and values; the map
// keeps them sorted by name in byte order, as the signature wants.
using ApiParameters = std::map<std::string, std::string>;

// UPPER(hex(MD5(secret + k1v1k2v2… + secret))) over the non-empty parameters,
// the one signature of the Taobao, JD and PDD open platforms. "" when
// libcrypto cannot be loaded.
std::string signParameters(const ApiParameters& parameters, std::string_view secret);

// The MD5 of bytes as 32 upper-case hex digits, from libcrypto loaded on
// first use; "" when it cannot be loaded.
std::string md5Hex(std::string_view bytes);

// The bytes in base64 (with padding, no line breaks), from the same
// libcrypto; nothing when it cannot be loaded.
std::optional<std::string> base64Encoded(std::string_view bytes);

// Appends the bytes in base64 to out, written in place: with its capacity
// reserved (4 characters per 3 bytes, and one more), out is not copied.
// False when libcrypto cannot be loaded; out is then as it was.
bool appendBase64(std::string& out, std::string_view bytes);

// Why md5Hex or base64Encoded gave nothing, in one line; "" while all is well.
std::string digestError();

// A wall-clock time (ms since 1970) as "yyyy-MM-dd HH:mm:ss" in GMT+8, the
// time zone the platforms check the timestamp in.
std::string beijingTimestamp(std::int64_t wallClockMs);

// The non-empty parameters as an application/x-www-form-urlencoded body.
std::string formBody(const ApiParameters& parameters);

}  // namespace quellbo::convert
