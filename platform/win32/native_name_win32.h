#pragma once

#include <string>

#include "platform/text.h"

namespace quellbo::platform {

// A Text path or name as the wide-character calls take it, and back.
std::wstring nativeName(const Text& text);
Text fromNativeName(const std::wstring& name);

}  // namespace quellbo::platform
