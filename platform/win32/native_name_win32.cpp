#include "platform/win32/native_name_win32.h"

#include "platform/encodings.h"

namespace quellbo::platform {

// wchar_t holds a UTF-16 unit on this system.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring nativeName(const Text& text) {
  const std::u16string units = toUtf16(text);
  return std::wstring(units.begin(), units.end());
}

Text fromNativeName(const std::wstring& name) { return fromUtf16(std::u16string(name.begin(), name.end())); }

}  // namespace quellbo::platform
