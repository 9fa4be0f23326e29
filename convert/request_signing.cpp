#include "convert/request_signing.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <limits>

#include "platform/shared_library.h"
#include "platform/text.h"

namespace quellbo::convert {

namespace {

// libcrypto is opened on first use, so that a start that converts nothing
// does not load it.
struct Digest {
  decltype(&EVP_Digest) digest = nullptr;
  decltype(&EVP_md5) md5 = nullptr;
  decltype(&EVP_EncodeBlock) encodeBlock = nullptr;
  std::string error;
};

const Digest& digestFunctions() {
  static const Digest functions = [] {
    static platform::SharedLibrary library({"crypto", 3});
    Digest d;
    if (!library.findAll({{"EVP_Digest", d.digest}, {"EVP_md5", d.md5}, {"EVP_EncodeBlock", d.encodeBlock}})) {
      d.error = library.error();
    }
    return d;
  }();
  return functions;
}

bool keepInForm(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string md5Hex(std::string_view bytes) {
  const Digest& d = digestFunctions();
  if (d.digest == nullptr) return {};
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (d.digest(bytes.data(), bytes.size(), sum, &length, d.md5(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[sum[i] >> 4];
    hex += kHex[sum[i] & 0x0F];
  }
  return hex;
}

bool appendBase64(std::string& out, std::string_view bytes) {
  const Digest& d = digestFunctions();
  if (d.encodeBlock == nullptr || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4 * 3)) {
    return false;
  }
  const std::size_t start = out.size();
  // The encoder ends with a NUL, cut off again.
  out.resize(start + (bytes.size() + 2) / 3 * 4 + 1);
  const int length =
      d.encodeBlock(reinterpret_cast<unsigned char*>(out.data() + start),
                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  if (length < 0) {
    out.resize(start);
    return false;
  }
  out.resize(start + static_cast<std::size_t>(length));
  return true;
}

std::optional<std::string> base64Encoded(std::string_view bytes) {
  std::string encoded;
  encoded.reserve((bytes.size() + 2) / 3 * 4 + 1);
  if (!appendBase64(encoded, bytes)) return std::nullopt;
  return encoded;
}

std::string digestError() { return digestFunctions().error; }

std::string signParameters(const ApiParameters& parameters, std::string_view secret) {
  std::string joined(secret);
  for (const auto& [name, value] : parameters) {
    if (value.empty()) continue;
    joined += name;
    joined += value;
  }
  joined += secret;
  return md5Hex(joined);
}

std::string beijingTimestamp(std::int64_t wallClockMs) {
  using namespace std::chrono;
  const sys_seconds at{seconds{wallClockMs / 1000 + 8 * 3600}};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::string formBody(const ApiParameters& parameters) {
  std::string body;
  for (const auto& [name, value] : parameters) {
    if (value.empty()) continue;
    if (!body.empty()) body += '&';
    body += platform::percentEncode(name, keepInForm) + '=' + platform::percentEncode(value, keepInForm);
  }
  return body;
}

}  // namespace quellbo::convert
