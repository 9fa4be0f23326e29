#include "convert/materials.h"

#include <gtest/gtest.h>

#include <vector>

namespace quellbo::convert {
namespace {

struct Expected {
  Platform platform;
  MaterialKind kind;
  Text text;
  bool tentative = false;
};

struct Case {
  const char* what;
  Text deal;
  std::vector<Expected> materials;
};

constexpr auto kTaobao = Platform::Taobao;
constexpr auto kJd = Platform::Jd;
constexpr auto kPdd = Platform::Pdd;
constexpr auto kToken = MaterialKind::Token;
constexpr auto kLink = MaterialKind::Link;

const Case kCases[] = {
    {"yuan-marked token",
     "【今日爆款】保温杯 券后19.9元\r\n复制这段话￥Ab3dEf5hIj7￥打开手机淘宝",
     {{kTaobao, kToken, "￥Ab3dEf5hIj7￥"}}},
    {"half-width yen", "好价¥Zx9Wv8Ut7Sr¥ 速度", {{kTaobao, kToken, "¥Zx9Wv8Ut7Sr¥"}}},
    {"euro, austral and dollar",
     "一 €Ab3dEf5hIj7€ 二 ₳Zx9Wv8Ut7Sr₳ 三 $DemoTok1234$ 完",
     {{kTaobao, kToken, "€Ab3dEf5hIj7€"}, {kTaobao, kToken, "₳Zx9Wv8Ut7Sr₳"}, {kTaobao, kToken, "$DemoTok1234$"}}},
    // A code in parentheses alone may be a word: the platform decides.
    {"parentheses",
     "四 (Qw3rTy5uI7o) 索尼(PlayStation)手柄 苹果(AirPodsPro2)耳机",
     {{kTaobao, kToken, "(Qw3rTy5uI7o)", true},
      {kTaobao, kToken, "(PlayStation)", true},
      {kTaobao, kToken, "(AirPodsPro2)", true}}},
    // The newer token and the link after it name one item: one material.
    {"newer token with a link after it",
     "72￥ CZ3457 Ab3dEf5hIj7￥/ https://m.tb.cn/h.5FZbR1u?tk=Ab3dEf5hIj7 「保温杯」点击链接直接打开",
     {{kTaobao, kToken, "72￥ CZ3457 Ab3dEf5hIj7￥/ https://m.tb.cn/h.5FZbR1u?tk=Ab3dEf5hIj7"}}},
    {"newer token without a code",
     "3￥Zx9Wv8Ut7Sr￥/ m.tb.cn/h.gZ0aBcD 好物",
     {{kTaobao, kToken, "3￥Zx9Wv8Ut7Sr￥/ m.tb.cn/h.gZ0aBcD"}}},
    {"newer token alone", "72￥ CZ3457 Ab3dEf5hIj7￥/ 「保温杯」", {{kTaobao, kToken, "72￥ CZ3457 Ab3dEf5hIj7￥/"}}},
    {"long token that Taobao returns, half-width yen",
     "89¥ CZ028 Z9YdVgTDJ2C¥ https://m.tb.cn/h.6o7DjAm 标题",
     {{kTaobao, kToken, "89¥ CZ028 Z9YdVgTDJ2C¥ https://m.tb.cn/h.6o7DjAm"}}},
    {"long token that Taobao returns, full-width yen",
     "89￥ CZ028 Z9YdVgTDJ2C￥ https://m.tb.cn/h.6o7DjAm 标题",
     {{kTaobao, kToken, "89￥ CZ028 Z9YdVgTDJ2C￥ https://m.tb.cn/h.6o7DjAm"}}},
    {"long token, another scene code",
     "99¥ MF168 FoYde8XzTCh¥ https://m.tb.cn/h.TsS1DWf 天使之国",
     {{kTaobao, kToken, "99¥ MF168 FoYde8XzTCh¥ https://m.tb.cn/h.TsS1DWf"}}},
    {"long token without its link, then a JD link",
     "89¥ CZ028 Z9YdVgTDJ2C¥ 标题 https://u.jd.com/Ab12Cd3",
     {{kTaobao, kToken, "89¥ CZ028 Z9YdVgTDJ2C¥"}, {kJd, kLink, "https://u.jd.com/Ab12Cd3"}}},
    {"Taobao links",
     "淘宝 https://item.taobao.com/item.htm?id=612345678901 天猫 "
     "https://detail.tmall.com/item.htm?spm=a1z10&id=623456789012，推广 https://s.click.taobao.com/t?e=m%3D2%26s%3Dabc",
     {{kTaobao, kLink, "https://item.taobao.com/item.htm?id=612345678901"},
      {kTaobao, kLink, "https://detail.tmall.com/item.htm?spm=a1z10&id=623456789012"},
      {kTaobao, kLink, "https://s.click.taobao.com/t?e=m%3D2%26s%3Dabc"}}},
    {"Taobao links that are shared today",
     "【淘宝】 https://e.tb.cn/h.T6GaCyg3hddqwvO?tk=KAqI3AJld5E CZ0015 「保温杯」\r\n"
     "item.taobao.com/item.htm?ft=t&spm=a21n57.1.0.0&id=612345678902 "
     "https://item.taobao.com/item.htm?spm=a1z10.3-c:s&id=612345678903\r\n"
     "超市 https://chaoshi.detail.tmall.com/item.htm?id=623456789013 券 "
     "https://uland.taobao.com/coupon/edetail?e=mNf%3D&traceId=0b01&union_lens=lensId:TAPI@1;recoveryid:201 完",
     {{kTaobao, kLink, "https://e.tb.cn/h.T6GaCyg3hddqwvO?tk=KAqI3AJld5E"},
      {kTaobao, kLink, "item.taobao.com/item.htm?ft=t&spm=a21n57.1.0.0&id=612345678902"},
      {kTaobao, kLink, "https://item.taobao.com/item.htm?spm=a1z10.3-c:s&id=612345678903"},
      {kTaobao, kLink, "https://chaoshi.detail.tmall.com/item.htm?id=623456789013"},
      {kTaobao, kLink,
       "https://uland.taobao.com/coupon/edetail?e=mNf%3D&traceId=0b01&union_lens=lensId:TAPI@1;recoveryid:201"}}},
    {"JD links",
     "京东好物 https://item.jd.com/100012043978.html 手机 http://item.m.jd.com/product/100012043979.html\r\n"
     "短链 https://u.jd.com/Ab12Cd3 和 3.cn/10-Ab12Cd 限时 https://union-click.jd.com/jdc?d=505Twi",
     {{kJd, kLink, "https://item.jd.com/100012043978.html"},
      {kJd, kLink, "http://item.m.jd.com/product/100012043979.html"},
      {kJd, kLink, "https://u.jd.com/Ab12Cd3"},
      {kJd, kLink, "3.cn/10-Ab12Cd"},
      {kJd, kLink, "https://union-click.jd.com/jdc?d=505Twi"}}},
    {"PDD links",
     "拼多多 https://p.pinduoduo.com/AbCd1234 百亿补贴 "
     "https://mobile.yangkeduo.com/goods.html?goods_id=345678901234\r\n"
     "https://mobile.yangkeduo.com/goods.html?_wv=1&refer_share_id=Ab1&goods_id=345678901235 券 "
     "https://mobile.yangkeduo.com/duo_coupon_landing.html?goods_id=2478116379&pid=1000939_25578619&cpsSign=CC_1a",
     {{kPdd, kLink, "https://p.pinduoduo.com/AbCd1234"},
      {kPdd, kLink, "https://mobile.yangkeduo.com/goods.html?goods_id=345678901234"},
      {kPdd, kLink, "https://mobile.yangkeduo.com/goods.html?_wv=1&refer_share_id=Ab1&goods_id=345678901235"},
      {kPdd, kLink,
       "https://mobile.yangkeduo.com/duo_coupon_landing.html?goods_id=2478116379&pid=1000939_25578619&cpsSign=CC_1a"}}},
    // Any other address on a platform's host goes to its API as it stands.
    {"other links on the platforms' hosts",
     "会场 https://pages.tmall.com/wow/a/act/tmall/9988 国际 https://detail.tmall.hk/hk/item.htm?id=1 "
     "https://s.tb.cn/c.Ab12 HTTPS://WWW.TAOBAO.COM\r\n"
     "京东 pro.m.jd.com/mall/active/3Ab/index.html https://jd.cn/Ab12 https://item.jd.hk/100012043978.html "
     "https://d.3.cn/x\r\n拼多多 https://mobile.yangkeduo.com/promotion_op.html?type=27&id=100 "
     "https://mobile.pinduoduo.com/",
     {{kTaobao, kLink, "https://pages.tmall.com/wow/a/act/tmall/9988"},
      {kTaobao, kLink, "https://detail.tmall.hk/hk/item.htm?id=1"},
      {kTaobao, kLink, "https://s.tb.cn/c.Ab12"},
      {kTaobao, kLink, "HTTPS://WWW.TAOBAO.COM"},
      {kJd, kLink, "pro.m.jd.com/mall/active/3Ab/index.html"},
      {kJd, kLink, "https://jd.cn/Ab12"},
      {kJd, kLink, "https://item.jd.hk/100012043978.html"},
      {kJd, kLink, "https://d.3.cn/x"},
      {kPdd, kLink, "https://mobile.yangkeduo.com/promotion_op.html?type=27&id=100"},
      {kPdd, kLink, "https://mobile.pinduoduo.com/"}}},
    // Punctuation glued to a link's end belongs to the sentence, unless the
    // address needs it.
    {"punctuation after a link",
     "看https://u.jd.com/Ab12Cd1. 再看https://u.jd.com/Ab12Cd2!和https://u.jd.com/Ab12Cd3?\r\n"
     "(https://u.jd.com/Ab12Cd4) [https://u.jd.com/Ab12Cd5]; 'https://u.jd.com/Ab12Cd6', "
     "\"https://u.jd.com/Ab12Cd7\": m.tb.cn/h.gZ0aBcD... https://u.jd.com/Ab12Cd8;\r\n"
     "https://s.click.taobao.com/t?e=(Ab)&f=1). https://u.jd.com/Ab12Cd9。https://p.pinduoduo.com/AbCd1234，完",
     {{kJd, kLink, "https://u.jd.com/Ab12Cd1"},
      {kJd, kLink, "https://u.jd.com/Ab12Cd2"},
      {kJd, kLink, "https://u.jd.com/Ab12Cd3"},
      {kJd, kLink, "https://u.jd.com/Ab12Cd4"},
      {kJd, kLink, "https://u.jd.com/Ab12Cd5"},
      {kJd, kLink, "https://u.jd.com/Ab12Cd6"},
      {kJd, kLink, "https://u.jd.com/Ab12Cd7"},
      {kTaobao, kLink, "m.tb.cn/h.gZ0aBcD"},
      {kJd, kLink, "https://u.jd.com/Ab12Cd8"},
      {kTaobao, kLink, "https://s.click.taobao.com/t?e=(Ab)&f=1"},
      {kJd, kLink, "https://u.jd.com/Ab12Cd9"},
      {kPdd, kLink, "https://p.pinduoduo.com/AbCd1234"}}},
    {"a mixed deal",
     "①保温杯￥Ab3dEf5hIj7￥\r\n②京东 https://u.jd.com/Ab12Cd3\r\n③拼多多 https://p.pinduoduo.com/AbCd1234",
     {{kTaobao, kToken, "￥Ab3dEf5hIj7￥"},
      {kJd, kLink, "https://u.jd.com/Ab12Cd3"},
      {kPdd, kLink, "https://p.pinduoduo.com/AbCd1234"}}},
    {"after a broken byte sequence",
     "坏\x81\x30\x33. 拼多多 https://p.pinduoduo.com/AbCd1234 完",
     {{kPdd, kLink, "https://p.pinduoduo.com/AbCd1234"}}},
    // What must not match.
    {"a plain number", "订单号 12345678901 已发货，$12345678901$", {}},
    {"an e-mail address", "联系 service@u.jd.com 或 shop@m.tb.cn", {}},
    {"a link to another site",
     "详见 https://www.example.com/item.htm?id=612345678901 与 https://example.org/?u=item.jd.com/1.html",
     {}},
    {"hosts that only look like the platforms'",
     "https://nottaobao.com/item.htm?id=1 nottaobao.com/x https://taobao.com.evil.example/x "
     "taobao.com.evil.example/x https://evil.example/m.tb.cn/h.Ab1 https://jd.community/x https://13.cn/x",
     {}},
    {"a platform named in a sentence",
     "去taobao.com或jd.com/看看，www.tmall.com也行。pinduoduo.com! m.tb.cn/. yangkeduo.com/?",
     {}},
    {"prices", "原价￥39.9，券后￥19.9，到手¥9.9！满￥100减￥20", {}},
    {"text only", "今天天气不错，大家早点休息。", {}},
};

TEST(MaterialsTest, EveryShapeIsFoundWithItsSpanAndPlatform) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<Material> found = findMaterials(c.deal);
    // Every case reports, not only the first that fails.
    EXPECT_EQ(found.size(), c.materials.size());
    if (found.size() != c.materials.size()) continue;
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].text, c.materials[i].text);
      EXPECT_EQ(found[i].platform, c.materials[i].platform);
      EXPECT_EQ(found[i].kind, c.materials[i].kind);
      EXPECT_EQ(found[i].tentative, c.materials[i].tentative);
      EXPECT_EQ(c.deal.substr(static_cast<std::size_t>(found[i].position), found[i].text.size()), found[i].text);
    }
  }
}

TEST(MaterialsTest, ReplacingSpansKeepsEverythingElseByteForByte) {
  const Text deal = "①保温杯￥Ab3dEf5hIj7￥\r\n②京东 https://u.jd.com/Ab12Cd3 ③拼多多 p.pinduoduo.com/AbCd1234 完";
  const std::vector<Material> found = findMaterials(deal);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(replaceMaterials(deal, found, {"[T]", "[J]", "[P]"}), "①保温杯[T]\r\n②京东 [J] ③拼多多 [P] 完");
  EXPECT_EQ(replaceMaterials(deal, found, {found[0].text, found[1].text, found[2].text}), deal);
}

TEST(MaterialsTest, ALinkWithoutItsSchemeGetsOneForTheApi) {
  const std::vector<Material> found =
      findMaterials("3.cn/10-Ab12Cd ￥Ab3dEf5hIj7￥ https://u.jd.com/Ab12Cd3 HTTP://P.PINDUODUO.COM/AbCd1234");
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].apiForm(), "https://3.cn/10-Ab12Cd");
  EXPECT_EQ(found[1].apiForm(), "￥Ab3dEf5hIj7￥");
  EXPECT_EQ(found[2].apiForm(), "https://u.jd.com/Ab12Cd3");
  EXPECT_EQ(found[3].apiForm(), "HTTP://P.PINDUODUO.COM/AbCd1234");
}

TEST(MaterialsTest, ATokenWithItsLinkGoesToTheApiAsTheLinkAndIsReplacedWhole) {
  const Text deal =
      "89¥ CZ028 Z9YdVgTDJ2C¥ https://m.tb.cn/h.6o7DjAm 标题\r\n3￥Zx9Wv8Ut7Sr￥/ m.tb.cn/h.gZ0aBcD 好物\r\n"
      "72￥ CZ3457 Ab3dEf5hIj7￥/ 「保温杯」";
  const std::vector<Material> found = findMaterials(deal);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].apiForm(), "https://m.tb.cn/h.6o7DjAm");
  EXPECT_EQ(found[1].apiForm(), "https://m.tb.cn/h.gZ0aBcD");
  EXPECT_EQ(found[2].apiForm(), "72￥ CZ3457 Ab3dEf5hIj7￥/");
  EXPECT_EQ(replaceMaterials(deal, found, {"[A]", "[B]", "[C]"}), "[A] 标题\r\n[B] 好物\r\n[C] 「保温杯」");
}

}  // namespace
}  // namespace quellbo::convert
