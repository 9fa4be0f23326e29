// Any answer body through the readers of the three open platforms' answers:
// no crash, no hang, no exception out of them, and every result is whole: a
// conversion has its replacement, a refusal its words, a failure its step and
// why. The Taobao reader gets materials of each shape to match the entries to,
// one of them asked twice under two forms.
#include <string_view>
#include <vector>

#include "convert/open_api_roads.h"
#include "fuzz_check.h"

using namespace quellbo;
using convert::MaterialOutcome;
using convert::MaterialResult;

namespace {

void checkWhole(const MaterialResult& result, convert::Step step) {
  switch (result.outcome) {
    case MaterialOutcome::Converted:
      FUZZ_CHECK(!result.replacement.empty());
      break;
    case MaterialOutcome::NotPromoted:
      FUZZ_CHECK(!result.note.empty());
      break;
    case MaterialOutcome::Failed:
      FUZZ_CHECK(result.failure.step == step);
      FUZZ_CHECK(result.failure.cause != convert::Cause::None);
      FUZZ_CHECK(!result.failure.detail.empty());
      break;
    case MaterialOutcome::NoAccount:
      FUZZ_CHECK(false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  static const std::vector<Text> forms = {"￥Ab3dEf5hIj7￥", "https://item.taobao.com/item.htm?id=612345678901",
                                          "https://m.tb.cn/h.5FZbR1u", "(PlayStation)"};
  for (const convert::TaobaoOutput output : {convert::TaobaoOutput::Token, convert::TaobaoOutput::Link}) {
    const std::vector<MaterialResult> results = convert::readTaobaoAnswer(body, forms, output);
    FUZZ_CHECK(results.size() == forms.size());
    for (const MaterialResult& r : results) checkWhole(r, convert::Step::TaobaoApi);
  }
  checkWhole(convert::readJdAnswer(body), convert::Step::JdApi);
  checkWhole(convert::readPddAnswer(body), convert::Step::PddApi);
  // A key only ever leaves marks and blanks out.
  FUZZ_CHECK(convert::materialKey(body).size() <= body.size());
  return 0;
}
