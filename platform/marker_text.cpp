#include "platform/marker_text.h"

namespace quellbo::platform {

namespace {

// A reverse search whose start has dropped below 1 has nothing to search;
// findTextReverse would read a negative start as "the whole text".
int findLastBefore(const Text& text, const Text& marker, long long start, bool ignoreCase) {
  if (start < 1) return -1;
  return findTextReverse(text, marker, static_cast<int>(start), ignoreCase);
}

}  // namespace

Text textAfterMarker(const Text& text, const Text& marker, int pos, bool ignoreCase) {
  const int length = textLength(text);
  int c = -1;
  if (pos >= 0) {
    c = findLastBefore(text, marker, static_cast<long long>(length) - pos, ignoreCase);
  } else {
    const long long from = -static_cast<long long>(pos);
    if (from > length) return {};
    c = findText(text, marker, static_cast<int>(from), ignoreCase);
  }
  if (c < 1) return {};
  return rightText(text, length - textLength(marker) - c + 1);
}

Text textBeforeMarker(const Text& text, const Text& marker, int pos, bool ignoreCase) {
  const int length = textLength(text);
  int c = -1;
  if (pos >= 0) {
    c = findText(text, marker, pos == 0 ? 1 : pos, ignoreCase);
  } else {
    // -1 counts as 0, so it searches below the whole length.
    const long long back = pos == -1 ? 0 : -static_cast<long long>(pos);
    c = findLastBefore(text, marker, length - back, ignoreCase);
  }
  if (c < 1) return {};
  return leftText(text, c - 1);
}

Text textBetween(const Text& text, const Text& left, const Text& right, int pos, bool ignoreCase) {
  const Text leftMarker = replaceText(left, kQuoteMarker, "\"");
  const Text rightMarker = replaceText(right, kQuoteMarker, "\"");
  int c = findText(text, leftMarker, pos == 0 ? 1 : pos, ignoreCase);
  if (c < 1) return {};
  c += textLength(leftMarker);
  const int d = findText(text, rightMarker, c, ignoreCase);
  if (d < 1) return {};
  return midText(text, c, d - c);
}

int findItem(const TextList& items, const Text& text) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == text) return static_cast<int>(i) + 1;
  }
  return -1;
}

}  // namespace quellbo::platform
