#pragma once

#include "platform/text.h"

namespace quellbo::platform {

// Pieces of a text cut at marker texts. Nothing here keeps state or fails:
// a marker that is not found gives the empty text.

// The text after the last marker that ends before the last pos bytes (pos
// >= 0), or after the first marker from byte -pos on (pos < 0).
Text textAfterMarker(const Text& text, const Text& marker, int pos = 0, bool ignoreCase = false);
// The text before the first marker from byte pos on (pos >= 0), or before
// the last marker that ends before the last -pos bytes (pos < 0).
Text textBeforeMarker(const Text& text, const Text& marker, int pos = 0, bool ignoreCase = false);
// The text between the first left marker from byte pos on and the next right
// marker; kQuoteMarker in either marker stands for a double quote.
Text textBetween(const Text& text, const Text& left, const Text& right, int pos = 0, bool ignoreCase = false);
// 1-based index of the first item equal to text, -1 when none.
int findItem(const TextList& items, const Text& text);

}  // namespace quellbo::platform
