#pragma once

#include <QString>
#include <string_view>

#include "platform/encodings.h"
#include "platform/text.h"

namespace quellbo::platform {

// Text <-> QString, always through the encodings module.
inline QString toQString(const Text& text) {
  const std::u16string utf16 = toUtf16(text);
  return QString(reinterpret_cast<const QChar*>(utf16.data()), static_cast<qsizetype>(utf16.size()));
}

inline Text fromQString(const QString& text) {
  return fromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

}  // namespace quellbo::platform
