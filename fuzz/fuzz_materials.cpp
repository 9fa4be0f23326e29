// The recogniser of materials over any deal text: no crash, no hang; the
// spans lie in the text, in order, without overlap, a token's link lies in
// its span, and putting each span back gives the text unchanged.
#include "convert/materials.h"
#include "fuzz_check.h"

using namespace quellbo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text deal(reinterpret_cast<const char*>(data), size);
  const std::vector<convert::Material> materials = convert::findMaterials(deal);
  std::vector<Text> same;
  int end = 0;
  for (const convert::Material& m : materials) {
    FUZZ_CHECK(m.position >= end);
    FUZZ_CHECK(!m.text.empty());
    FUZZ_CHECK(static_cast<std::size_t>(m.end()) <= deal.size());
    FUZZ_CHECK(deal.compare(static_cast<std::size_t>(m.position), m.text.size(), m.text) == 0);
    FUZZ_CHECK(m.linkOffset < static_cast<int>(m.text.size()));
    FUZZ_CHECK(!m.apiForm().empty());
    end = m.end();
    same.push_back(m.text);
  }
  FUZZ_CHECK(convert::replaceMaterials(deal, materials, same) == deal);
  return 0;
}
