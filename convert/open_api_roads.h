#pragma once

#include <string_view>
#include <vector>

#include "convert/conversion.h"
#include "convert/materials.h"

namespace quellbo::convert {

inline constexpr const char* kTaobaoConvertMethod = "taobao.tbk.dg.general.link.convert";
inline constexpr const char* kJdConvertMethod = "jd.union.open.promotion.common.get";
inline constexpr const char* kPddConvertMethod = "pdd.ddk.goods.zs.unit.url.gen";

// The calls of one deal that wait on one gateway at the same time, at most.
inline constexpr int kCallsPerGateway = 4;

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

// What an answer names and what was asked for, compared without the marks
// around a token and without blanks: "￥Ab3dEf5hIj7￥ " and "Ab3dEf5hIj7" name
// the same material. UTF-8 in and out.
std::string materialKey(std::string_view utf8);

// The answers of the three methods, read from their bodies as the gateways
// send them (UTF-8, or GBK from a gateway that answers in it). A platform's
// error_response fails, with its words; an answer in the right shape whose
// link is empty fails, and so does one that names the promotion position,
// site or account, which no other material would get past either.
//
// TOP: one result per form, each from the entry whose input_material_url
// names it (see materialKey), never by place; an entry that names no form,
// or one already answered, fails the whole answer, as does a form no entry
// names. A failure of the whole answer is one result per form, all alike.
std::vector<MaterialResult> readTaobaoAnswer(std::string_view body, const std::vector<Text>& forms,
                                             TaobaoOutput output);
MaterialResult readJdAnswer(std::string_view body);
MaterialResult readPddAnswer(std::string_view body);

// All Taobao materials in one call of the link-conversion method (each
// material once, however often the deal holds it); one result per material,
// in order.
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
// deal text unchanged), or the first failure, which ends the calls still
// under way. The calls run together, at most kCallsPerGateway at once per
// gateway; keepGoing runs on the caller's thread meanwhile. A tentative
// material that the platform does not know is text: it stays, and counts for
// nothing; it is asked about in a call of its own, so that its refusal cannot
// fail the others. No material (or only such text): NothingToConvert.
ConversionResult convertMaterials(const ConversionRequest& request, const std::vector<Material>& materials,
                                  const KeepGoing& keepGoing = {});

}  // namespace quellbo::convert
