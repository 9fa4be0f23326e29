#include "convert/materials.h"

#include <string>

#include "data/regex_matcher.h"

namespace quellbo::convert {

namespace {

// A link starts at a word boundary of its own, not inside another address or
// an e-mail address, with or without its scheme; the rest of the address
// runs to the first blank, non-ASCII character or punctuation that ends it.
#define LINK_HEAD "(?<![\\w.@/=\\-])(?:https?://)?"
#define LINK_TAIL "[\\w\\-.~:/?#@!&*+;=%]*"
// A share code: ASCII letters and digits (never only digits, so a number
// between marks is not one).
#define CODE "(?=\\w*[A-Za-z])\\w{10,14}"

struct Shape {
  Platform platform;
  MaterialKind kind;
  const char* pattern;  // no capturing group of its own
};

// One row per shape; among shapes that start at the same place the earlier
// row wins, so longer shapes come first. The examples are the test table's.
const Shape kShapes[] = {
    // https://m.tb.cn/h.5FZbR1u?tk=Ab3dEf5hIj7   m.tb.cn/h.gZ0aBcD
    {Platform::Taobao, MaterialKind::Link, LINK_HEAD "m\\.tb\\.cn/h\\.\\w" LINK_TAIL},
    // https://s.click.taobao.com/t?e=m%3D2%26s%3Dabc
    {Platform::Taobao, MaterialKind::Link, LINK_HEAD "s\\.click\\.taobao\\.com/\\w" LINK_TAIL},
    // https://item.taobao.com/item.htm?id=612345678901
    {Platform::Taobao, MaterialKind::Link,
     LINK_HEAD "item\\.taobao\\.com/item\\.htm\\?(?:[\\w.=%\\-]*&)?id=\\d" LINK_TAIL},
    // https://detail.tmall.com/item.htm?id=623456789012&spm=a1z10
    {Platform::Taobao, MaterialKind::Link, LINK_HEAD "detail\\.(?:m\\.)?tmall\\.com/\\w" LINK_TAIL},
    // https://u.jd.com/Ab12Cd3
    {Platform::Jd, MaterialKind::Link, LINK_HEAD "u\\.jd\\.com/\\w" LINK_TAIL},
    // https://3.cn/10-Ab12Cd
    {Platform::Jd, MaterialKind::Link, LINK_HEAD "3\\.cn/[\\w\\-]" LINK_TAIL},
    // https://item.jd.com/100012043978.html
    {Platform::Jd, MaterialKind::Link, LINK_HEAD "item\\.jd\\.com/\\d+\\.html" LINK_TAIL},
    // https://item.m.jd.com/product/100012043978.html
    {Platform::Jd, MaterialKind::Link, LINK_HEAD "item\\.m\\.jd\\.com/product/\\d+\\.html" LINK_TAIL},
    // https://p.pinduoduo.com/AbCd1234
    {Platform::Pdd, MaterialKind::Link, LINK_HEAD "p\\.pinduoduo\\.com/\\w" LINK_TAIL},
    // https://mobile.yangkeduo.com/goods.html?goods_id=345678901234
    {Platform::Pdd, MaterialKind::Link,
     LINK_HEAD "mobile\\.yangkeduo\\.com/goods\\d*\\.html\\?(?:[\\w.=%\\-]*&)?goods_id=\\d" LINK_TAIL},
    // 72￥ CZ3457 Ab3dEf5hIj7￥/   3￥Ab3dEf5hIj7￥/ (the link after it is a material of its own)
    {Platform::Taobao, MaterialKind::Token, "(?<![\\w.])\\d{1,3}[￥¥$]\\s*(?:[A-Z]{2}\\d{4}\\s+)?" CODE "\\s*[￥¥$]/"},
    // ￥Ab3dEf5hIj7￥   ¥Ab3dEf5hIj7¥
    {Platform::Taobao, MaterialKind::Token, "[￥¥]" CODE "[￥¥]"},
    // €Ab3dEf5hIj7€
    {Platform::Taobao, MaterialKind::Token, "€" CODE "€"},
    // ₳Ab3dEf5hIj7₳
    {Platform::Taobao, MaterialKind::Token, "₳" CODE "₳"},
    // $Ab3dEf5hIj7$
    {Platform::Taobao, MaterialKind::Token, "\\$" CODE "\\$"},
    // (Ab3dEf5hIj7)
    {Platform::Taobao, MaterialKind::Token, "\\((?=\\w*[A-Za-z])\\w{11}\\)"},
};

#undef LINK_HEAD
#undef LINK_TAIL
#undef CODE

// All rows as one alternation, each row its own group, so that one pass
// finds every material and the group that took part names its row.
const Text& combinedPattern() {
  static const Text pattern = [] {
    Text p;
    for (const Shape& shape : kShapes) {
      if (!p.empty()) p += '|';
      p += '(';
      p += shape.pattern;
      p += ')';
    }
    return p;
  }();
  return pattern;
}

}  // namespace

Text Material::apiForm() const {
  if (kind == MaterialKind::Link && text.rfind("http://", 0) != 0 && text.rfind("https://", 0) != 0) {
    return "https://" + text;
  }
  return text;
}

std::vector<Material> findMaterials(const Text& text) {
  std::vector<Material> materials;
  data::RegexMatcher matcher;
  if (!matcher.search(combinedPattern(), text, {.caseSensitive = true})) return materials;
  const int rows = static_cast<int>(std::size(kShapes));
  std::size_t end = 0;
  for (int m = 1; m <= matcher.matchCount(); ++m) {
    int reported = -1;
    const Text span = matcher.getMatch(m, &reported);
    if (reported < 0 || span.empty()) continue;
    // Positions count the text as the matcher re-encodes it, which differs
    // from the deal's own bytes only after an invalid sequence; the span
    // itself is always valid, so it is looked for after the last one.
    auto position = static_cast<std::size_t>(reported);
    if (position < end || text.compare(position, span.size(), span) != 0) position = text.find(span, end);
    if (position == Text::npos) continue;
    end = position + span.size();
    for (int row = 0; row < rows; ++row) {
      int groupPosition = -1;
      matcher.getSubMatch(m, row + 1, &groupPosition);
      if (groupPosition < 0) continue;
      materials.push_back({kShapes[row].platform, kShapes[row].kind, static_cast<int>(position), span});
      break;
    }
  }
  return materials;
}

Text replaceMaterials(const Text& text, const std::vector<Material>& materials, const std::vector<Text>& replacements) {
  Text result;
  std::size_t from = 0;
  for (std::size_t i = 0; i < materials.size() && i < replacements.size(); ++i) {
    const auto start = static_cast<std::size_t>(materials[i].position);
    if (start < from || start > text.size()) continue;
    result.append(text, from, start - from);
    result += replacements[i];
    from = static_cast<std::size_t>(materials[i].end());
  }
  result.append(text, std::min(from, text.size()), Text::npos);
  return result;
}

Text platformName(Platform platform) {
  switch (platform) {
    case Platform::Taobao:
      return "淘宝联盟";
    case Platform::Jd:
      return "京东联盟";
    case Platform::Pdd:
      return "多多进宝";
  }
  return {};
}

}  // namespace quellbo::convert
