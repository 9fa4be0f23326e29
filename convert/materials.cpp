#include "convert/materials.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "data/regex_matcher.h"

namespace quellbo::convert {

namespace {

// A link starts at a word boundary of its own, not inside another address, a
// parameter's value or an e-mail address.
#define LINK_START "(?<![\\w.@/=\\-])"
#define SCHEME "(?i:https?://)"
// The ASCII characters an address runs on; a blank, a non-ASCII character or
// other punctuation ends it.
#define URL_CHAR "[\\w\\-.~:/?#@!&*+;=%]"
// The rest of an address. Parentheses belong to it only in pairs, and
// punctuation at its very end belongs to the sentence around it: each round
// ends on a character that may end an address, or on a closing parenthesis.
// The rounds give nothing back, so a long address costs no backtracking.
#define LINK_TAIL "(?:" URL_CHAR "*(?:[\\w\\-~/#@&*+=%]|\\(" URL_CHAR "*\\)))*+(?<![.!?;:])"
// A host ends where no label goes on, so "taobao.com.evil.example" is not
// Taobao's; the labels before it may be anything (a few, which is all a host
// has), while LINK_START keeps "nottaobao.com" out.
#define HOST(names) "(?:[\\w\\-]+\\.){0,8}(?i:" names ")(?![\\w\\-]|\\.[\\w\\-])"
// Where an address on one of these hosts begins: with its scheme whatever
// its path; without it, only with a path holding a letter or digit, so that
// a host named in a sentence is not taken for a link.
#define LINK_HEAD_ON(names) "(?:" SCHEME HOST(names) "|" HOST(names) "/(?=" URL_CHAR "*?\\w))"
#define LINK_ON(names) LINK_HEAD_ON(names) LINK_TAIL
#define TAOBAO_HOSTS "tb\\.cn|taobao\\.com|tmall\\.com|tmall\\.hk"
#define JD_HOSTS "jd\\.com|jd\\.cn|jd\\.hk|3\\.cn"
#define PDD_HOSTS "yangkeduo\\.com|pinduoduo\\.com"
// A known shape: the host and the start of its path as written, the scheme
// optional. A link row says where a link begins; LINK_START before and
// LINK_TAIL after are written once for all of them.
#define SHAPE(head) "(?:https?://)?" head
// A share code: ASCII letters and digits (never only digits, so a number
// between marks is not one).
#define CODE "(?=\\w*[A-Za-z])\\w{10,14}"
// The newer token: a number, a mark, an optional scene code, the code and a
// mark, as in "89¥ CZ028 Z9YdVgTDJ2C¥".
#define NUMBERED_TOKEN "(?<![\\w.])\\d{1,3}[￥¥$]\\s*(?:[A-Z]{2}\\d{3,4}\\s+)?" CODE "\\s*[￥¥$]"

// What a row says beyond its platform and kind.
enum class Extra {
  None,
  // A bracketed code that may be a word: see Material::tentative.
  Tentative,
  // A token with its link: the row's one capturing group is that link, at
  // the row's end.
  WithLink,
};

struct Shape {
  Platform platform;
  MaterialKind kind;
  const char* pattern;  // for a link, where it begins; a group of its own only in a WithLink row
  Extra extra = Extra::None;
};

// One row per shape; among shapes that start at the same place the earlier
// row wins, so longer shapes come first. Each platform's last link row is its
// safety net: any other address on its hosts, which goes to its API as it
// stands. The examples are the test table's.
const Shape kShapes[] = {
    // 89¥ CZ028 Z9YdVgTDJ2C¥ https://m.tb.cn/h.6o7DjAm   72￥ CZ3457 Ab3dEf5hIj7￥/ https://m.tb.cn/h.5FZbR1u?tk=…
    // (the token and the link share one item, so both go as one material)
    {Platform::Taobao, MaterialKind::Token, NUMBERED_TOKEN "/?[ \\t]*(" LINK_ON(TAOBAO_HOSTS) ")", Extra::WithLink},
    // 72￥ CZ3457 Ab3dEf5hIj7￥/   3￥Ab3dEf5hIj7￥/
    {Platform::Taobao, MaterialKind::Token, NUMBERED_TOKEN "/"},
    // 89¥ CZ028 Z9YdVgTDJ2C¥
    {Platform::Taobao, MaterialKind::Token, "(?<![\\w.])\\d{1,3}[￥¥$]\\s*[A-Z]{2}\\d{3,4}\\s+" CODE "\\s*[￥¥$]"},
    // https://m.tb.cn/h.5FZbR1u?tk=Ab3dEf5hIj7   m.tb.cn/h.gZ0aBcD   https://e.tb.cn/h.T6GaCyg3hddqwvO?tk=KAqI3AJld5E
    {Platform::Taobao, MaterialKind::Link, SHAPE("[me]\\.tb\\.cn/h\\.\\w")},
    // https://s.click.taobao.com/t?e=m%3D2%26s%3Dabc
    {Platform::Taobao, MaterialKind::Link, SHAPE("s\\.click\\.taobao\\.com/\\w")},
    // https://item.taobao.com/item.htm?id=612345678901
    // item.taobao.com/item.htm?ft=t&spm=a21n57.1.0.0&id=612345678902 (id after any parameters)
    {Platform::Taobao, MaterialKind::Link, SHAPE("item\\.taobao\\.com/item\\.htm\\?(?:[\\w\\-.~:/?@!*+;=%]*&)*id=\\d")},
    // https://detail.tmall.com/item.htm?id=623456789012&spm=a1z10   https://chaoshi.detail.tmall.com/item.htm?id=…
    {Platform::Taobao, MaterialKind::Link, SHAPE("(?:chaoshi\\.)?detail\\.(?:m\\.)?tmall\\.com/\\w")},
    // https://uland.taobao.com/coupon/edetail?e=…&traceId=…&union_lens=lensId:…
    {Platform::Taobao, MaterialKind::Link, SHAPE("uland\\.taobao\\.com/coupon/\\w")},
    // https://pages.tmall.com/wow/a/act/tmall/9988   https://detail.tmall.hk/hk/item.htm?id=…
    {Platform::Taobao, MaterialKind::Link, LINK_HEAD_ON(TAOBAO_HOSTS)},
    // https://u.jd.com/Ab12Cd3
    {Platform::Jd, MaterialKind::Link, SHAPE("u\\.jd\\.com/\\w")},
    // https://union-click.jd.com/jdc?d=505Twi
    {Platform::Jd, MaterialKind::Link, SHAPE("union-click\\.jd\\.com/jdc\\?")},
    // https://3.cn/10-Ab12Cd
    {Platform::Jd, MaterialKind::Link, SHAPE("3\\.cn/[\\w\\-]")},
    // https://item.jd.com/100012043978.html
    {Platform::Jd, MaterialKind::Link, SHAPE("item\\.jd\\.com/\\d+\\.html")},
    // https://item.m.jd.com/product/100012043978.html
    {Platform::Jd, MaterialKind::Link, SHAPE("item\\.m\\.jd\\.com/product/\\d+\\.html")},
    // https://pro.m.jd.com/mall/active/3Ab/index.html   https://jd.cn/Ab12   https://item.jd.hk/100012043978.html
    {Platform::Jd, MaterialKind::Link, LINK_HEAD_ON(JD_HOSTS)},
    // https://p.pinduoduo.com/AbCd1234
    {Platform::Pdd, MaterialKind::Link, SHAPE("p\\.pinduoduo\\.com/\\w")},
    // https://mobile.yangkeduo.com/goods.html?goods_id=345678901234
    // https://mobile.yangkeduo.com/goods.html?_wv=1&refer_share_id=Ab1&goods_id=345678901235 (goods_id late)
    {Platform::Pdd, MaterialKind::Link,
     SHAPE("mobile\\.yangkeduo\\.com/goods\\d*\\.html\\?(?:[\\w\\-.~:/?@!*+;=%]*&)*goods_id=\\d")},
    // https://mobile.yangkeduo.com/duo_coupon_landing.html?goods_id=2478116379&pid=…&cpsSign=…
    {Platform::Pdd, MaterialKind::Link, SHAPE("mobile\\.yangkeduo\\.com/duo_coupon_landing\\.html\\?")},
    // https://mobile.yangkeduo.com/promotion_op.html?type=27&id=100
    {Platform::Pdd, MaterialKind::Link, LINK_HEAD_ON(PDD_HOSTS)},
    // ￥Ab3dEf5hIj7￥   ¥Ab3dEf5hIj7¥
    {Platform::Taobao, MaterialKind::Token, "[￥¥]" CODE "[￥¥]"},
    // €Ab3dEf5hIj7€
    {Platform::Taobao, MaterialKind::Token, "€" CODE "€"},
    // ₳Ab3dEf5hIj7₳
    {Platform::Taobao, MaterialKind::Token, "₳" CODE "₳"},
    // $Ab3dEf5hIj7$
    {Platform::Taobao, MaterialKind::Token, "\\$" CODE "\\$"},
    // (Ab3dEf5hIj7), but also 索尼(PlayStation)手柄
    {Platform::Taobao, MaterialKind::Token, "\\((?=\\w*[A-Za-z])\\w{11}\\)", Extra::Tentative},
};

// All rows as one alternation, each row its own group, so that one pass
// finds every material and the group that took part names its row. The link
// rows follow the others, between one LINK_START and one LINK_TAIL: the
// start is tested once at each place, not once per row, and the pattern
// stays short (no token starts where a link can).
struct Combined {
  Text pattern;
  std::vector<int> groups;  // each row's group number
};

const Combined& combined() {
  static const Combined all = [] {
    Text tokens;
    Text links;
    std::vector<std::size_t> tokenRows;
    std::vector<std::size_t> linkRows;
    for (std::size_t row = 0; row < std::size(kShapes); ++row) {
      const bool link = kShapes[row].kind == MaterialKind::Link;
      Text& part = link ? links : tokens;
      if (!part.empty()) part += '|';
      part += '(';
      part += kShapes[row].pattern;
      part += ')';
      (link ? linkRows : tokenRows).push_back(row);
    }
    Combined c;
    c.pattern = tokens + "|" LINK_START "(?:" + links + ")" LINK_TAIL;
    c.groups.resize(std::size(kShapes));
    int group = 1;
    for (const std::vector<std::size_t>* rows : {&tokenRows, &linkRows}) {
      for (std::size_t row : *rows) {
        c.groups[row] = group;
        group += kShapes[row].extra == Extra::WithLink ? 2 : 1;
      }
    }
    return c;
  }();
  return all;
}

#undef LINK_START
#undef LINK_TAIL
#undef SCHEME
#undef URL_CHAR
#undef HOST
#undef LINK_HEAD_ON
#undef LINK_ON
#undef TAOBAO_HOSTS
#undef JD_HOSTS
#undef PDD_HOSTS
#undef SHAPE
#undef CODE
#undef NUMBERED_TOKEN

bool hasScheme(const Text& link) {
  Text head = link.substr(0, 8);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

}  // namespace

Text Material::apiForm() const {
  // A token with its link goes as that link: the converters take any share
  // link, a link has no blanks or marks for a comma-joined list or an
  // answer's echo to disagree on, and it names the same item as the token.
  if (linkOffset >= 0) {
    const Text link = text.substr(static_cast<std::size_t>(linkOffset));
    return hasScheme(link) ? link : "https://" + link;
  }
  if (kind == MaterialKind::Link && !hasScheme(text)) return "https://" + text;
  return text;
}

std::vector<Material> findMaterials(const Text& text) {
  std::vector<Material> materials;
  const Combined& all = combined();
  data::RegexMatcher matcher;
  if (!matcher.search(all.pattern, text, {.caseSensitive = true})) return materials;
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
    for (std::size_t row = 0; row < all.groups.size(); ++row) {
      int groupPosition = -1;
      matcher.getSubMatch(m, all.groups[row], &groupPosition);
      if (groupPosition < 0) continue;
      const Shape& shape = kShapes[row];
      Material material{shape.platform, shape.kind, static_cast<int>(position), span};
      material.tentative = shape.extra == Extra::Tentative;
      if (shape.extra == Extra::WithLink) {
        // The link closes the span.
        const Text link = matcher.getSubMatch(m, all.groups[row] + 1);
        material.linkOffset = static_cast<int>(span.size() - link.size());
      }
      materials.push_back(std::move(material));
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
