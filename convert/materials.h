#pragma once

#include <vector>

#include "platform/text.h"

namespace quellbo::convert {

enum class Platform { Taobao, Jd, Pdd };

// A share token (a code between marks) or a link.
enum class MaterialKind { Token, Link };

// One piece of a deal text that a platform can convert.
struct Material {
  Platform platform = Platform::Taobao;
  MaterialKind kind = MaterialKind::Token;
  int position = 0;  // 0-based byte offset in the deal text
  Text text;         // the bytes of the span, as they stand
  // A bare bracketed code such as "(PlayStation)": a token only if the
  // platform knows it; otherwise it stays as text and counts for nothing.
  bool tentative = false;
  // A share token with its link after it ("89¥ CZ028 Z9YdVgTDJ2C¥
  // https://m.tb.cn/h.6o7DjAm"): the byte offset in text where the link
  // starts; -1 for anything else.
  int linkOffset = -1;

  int end() const { return position + static_cast<int>(text.size()); }
  // What an open API takes and what its answer names: a link with its
  // scheme (for a token with its link, that link), else the token as it
  // stands.
  Text apiForm() const;
};

// Every Taobao, JD and PDD token and link of text, in order, not overlapping:
// the known shapes, and any other link on one of the platforms' hosts.
std::vector<Material> findMaterials(const Text& text);

// text with each material's span replaced by the replacement of the same
// index; everything else stays byte for byte.
Text replaceMaterials(const Text& text, const std::vector<Material>& materials, const std::vector<Text>& replacements);

// "淘宝联盟", "京东联盟", "多多进宝".
Text platformName(Platform platform);

}  // namespace quellbo::convert
