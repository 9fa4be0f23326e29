#pragma once

#include <vector>

#include "convert/conversion.h"
#include "convert/materials.h"

namespace quellbo::convert {

inline constexpr const char* kTaobaoConvertMethod = "taobao.tbk.dg.general.link.convert";
inline constexpr const char* kJdConvertMethod = "jd.union.open.promotion.common.get";
inline constexpr const char* kPddConvertMethod = "pdd.ddk.goods.zs.unit.url.gen";

// What became of one material.
enum class MaterialOutcome {
  Converted,
  NotPromoted,  // the platform answered, but does not promote it
  NoAccount,    // neither an API account nor an older road for its platform
  Failed,
};

struct MaterialResult {
  MaterialOutcome outcome = MaterialOutcome::NoAccount;
  Text replacement;  // Converted: what takes the material's place
  Text note;         // NotPromoted: why, in the status box's words
  Failure failure;   // Failed
};

// Whether any platform's app key (client id) is set.
bool hasApiAccount(const AffiliateAccounts& accounts);

// All Taobao materials in one call of the link-conversion method; one result
// per material, in order.
std::vector<MaterialResult> convertTaobaoMaterials(const std::vector<Material>& materials,
                                                   const ConversionRequest& request, const KeepGoing& keepGoing = {});
MaterialResult convertJdMaterial(const Material& material, const ConversionRequest& request,
                                 const KeepGoing& keepGoing = {});
MaterialResult convertPddMaterial(const Material& material, const ConversionRequest& request,
                                  const KeepGoing& keepGoing = {});

// Converts every material of the deal, each through its platform's API when
// its account is set, else Taobao by the service road (when its service is
// set), JD by the 京粉 road (when a cookie is set), PDD not at all, and puts
// the outcomes together: all converted, none, some (PartlyConverted, the
// deal text unchanged), or the first failure. Stops at the first failure.
ConversionResult convertMaterials(const ConversionRequest& request, const std::vector<Material>& materials,
                                  const KeepGoing& keepGoing = {});

}  // namespace quellbo::convert
