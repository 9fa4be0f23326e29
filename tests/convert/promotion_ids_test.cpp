#include "convert/promotion_ids.h"

#include <gtest/gtest.h>

namespace quellbo::convert {
namespace {

TEST(PromotionIdsTest, ATaobaoPidIsMmAndThreeNumbers) {
  struct Case {
    const char* pid;
    std::optional<Text> adzone;
  };
  const Case cases[] = {
      {"mm_1_2_3", "3"},
      {"mm_123456_7890123_45678901234", "45678901234"},
      {"mm_0012_0_007", "007"},
      {"123456_7890123_45678901234", std::nullopt},
      {"mm_a_b_c", std::nullopt},
      {"mm_1_2_3abc", std::nullopt},
      {"mm_1_2_-5", std::nullopt},
      {"mm_1_2_+5", std::nullopt},
      {"mm_1_2_ 5", std::nullopt},
      {"mm_1_2_3_", std::nullopt},
      {"mm_1_2_3_4", std::nullopt},
      {"mm_1__3", std::nullopt},
      {"mm_1_2", std::nullopt},
      {"MM_1_2_3", std::nullopt},
      {" mm_1_2_3", std::nullopt},
      {"mm_1_2_３", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(taobaoAdzoneId(c.pid), c.adzone) << c.pid;
}

TEST(PromotionIdsTest, APddPidIsTwoNumbersAndAJdIdOne) {
  struct Case {
    const char* id;
    bool pdd;
    bool jd;
  };
  const Case cases[] = {
      {"1234567_89012345", true, false}, {"1_2", true, false},       {"3003", false, true},
      {"1234567", false, true},          {"1234567_", false, false}, {"_1", false, false},
      {"1_2_3", false, false},           {"12a_34", false, false},   {"-5", false, false},
      {"12 34", false, false},           {"mm_1_2_3", false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPddPid(c.id), c.pdd) << c.id;
    EXPECT_EQ(isJdId(c.id), c.jd) << c.id;
  }
}

}  // namespace
}  // namespace quellbo::convert
