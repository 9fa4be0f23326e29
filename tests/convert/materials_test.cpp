#include "convert/materials.h"

#include <gtest/gtest.h>

#include <vector>

namespace quellbo::convert {
namespace {

struct Expected {
  Platform platform;
  MaterialKind kind;
  Text text;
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
    {"euro, austral, dollar and parentheses",
     "一 €Ab3dEf5hIj7€ 二 ₳Zx9Wv8Ut7Sr₳ 三 $DemoTok1234$ 四 (Qw3rTy5uI7o) 完",
     {{kTaobao, kToken, "€Ab3dEf5hIj7€"},
      {kTaobao, kToken, "₳Zx9Wv8Ut7Sr₳"},
      {kTaobao, kToken, "$DemoTok1234$"},
      {kTaobao, kToken, "(Qw3rTy5uI7o)"}}},
    {"newer token with a link after it",
     "72￥ CZ3457 Ab3dEf5hIj7￥/ https://m.tb.cn/h.5FZbR1u?tk=Ab3dEf5hIj7 「保温杯」点击链接直接打开",
     {{kTaobao, kToken, "72￥ CZ3457 Ab3dEf5hIj7￥/"}, {kTaobao, kLink, "https://m.tb.cn/h.5FZbR1u?tk=Ab3dEf5hIj7"}}},
    {"newer token without a code",
     "3￥Zx9Wv8Ut7Sr￥/ m.tb.cn/h.gZ0aBcD 好物",
     {{kTaobao, kToken, "3￥Zx9Wv8Ut7Sr￥/"}, {kTaobao, kLink, "m.tb.cn/h.gZ0aBcD"}}},
    {"Taobao links",
     "淘宝 https://item.taobao.com/item.htm?id=612345678901 天猫 "
     "https://detail.tmall.com/item.htm?spm=a1z10&id=623456789012，推广 https://s.click.taobao.com/t?e=m%3D2%26s%3Dabc",
     {{kTaobao, kLink, "https://item.taobao.com/item.htm?id=612345678901"},
      {kTaobao, kLink, "https://detail.tmall.com/item.htm?spm=a1z10&id=623456789012"},
      {kTaobao, kLink, "https://s.click.taobao.com/t?e=m%3D2%26s%3Dabc"}}},
    {"JD links",
     "京东好物 https://item.jd.com/100012043978.html 手机 http://item.m.jd.com/product/100012043979.html\r\n"
     "短链 https://u.jd.com/Ab12Cd3 和 3.cn/10-Ab12Cd 限时",
     {{kJd, kLink, "https://item.jd.com/100012043978.html"},
      {kJd, kLink, "http://item.m.jd.com/product/100012043979.html"},
      {kJd, kLink, "https://u.jd.com/Ab12Cd3"},
      {kJd, kLink, "3.cn/10-Ab12Cd"}}},
    {"PDD links",
     "拼多多 https://p.pinduoduo.com/AbCd1234 百亿补贴 https://mobile.yangkeduo.com/goods.html?goods_id=345678901234",
     {{kPdd, kLink, "https://p.pinduoduo.com/AbCd1234"},
      {kPdd, kLink, "https://mobile.yangkeduo.com/goods.html?goods_id=345678901234"}}},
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
    {"prices", "原价￥39.9，券后￥19.9，到手¥9.9！满￥100减￥20", {}},
    {"text only", "今天天气不错，大家早点休息。", {}},
};

TEST(MaterialsTest, EveryShapeIsFoundWithItsSpanAndPlatform) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<Material> found = findMaterials(c.deal);
    ASSERT_EQ(found.size(), c.materials.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].text, c.materials[i].text);
      EXPECT_EQ(found[i].platform, c.materials[i].platform);
      EXPECT_EQ(found[i].kind, c.materials[i].kind);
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
  const std::vector<Material> found = findMaterials("3.cn/10-Ab12Cd ￥Ab3dEf5hIj7￥ https://u.jd.com/Ab12Cd3");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].apiForm(), "https://3.cn/10-Ab12Cd");
  EXPECT_EQ(found[1].apiForm(), "￥Ab3dEf5hIj7￥");
  EXPECT_EQ(found[2].apiForm(), "https://u.jd.com/Ab12Cd3");
}

}  // namespace
}  // namespace quellbo::convert
