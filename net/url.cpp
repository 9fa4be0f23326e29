#include "net/url.h"

#include "platform/encodings.h"

namespace quellbo::net {

namespace {
bool carriable(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"':
    case '#':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return false;
    default:
      return true;
  }
}
}  // namespace

std::string wireUrl(const Text& url) { return platform::percentEncode(platform::toUtf8(url), carriable); }

}  // namespace quellbo::net
