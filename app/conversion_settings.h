#pragma once

#include <functional>

#include "app/remote_addresses.h"
#include "convert/conversion.h"

namespace quellbo::app {

// The sections of the user's own affiliate accounts in the settings file;
// their gateways are keys of section "服务".
inline constexpr const char* kTaobaoSection = "淘宝联盟";
inline constexpr const char* kJdSection = "京东联盟";
inline constexpr const char* kPddSection = "多多进宝";

// The accounts as stored: a missing key reads as empty, a missing or empty
// gateway as its default address, a 输出 other than "链接" as the share token.
convert::AffiliateAccounts loadAffiliateAccounts(const Text& settingsFile);
// What is wrong with the accounts as typed, one sentence each, in the order
// of the fields; empty when they can be saved. A platform whose AppKey
// (ClientId) is filled in needs its secret and ids; an id that is filled in
// must have the shape the platform hands out.
TextList accountProblems(const convert::AffiliateAccounts& accounts);
// Writes the three sections and the gateways through the atomic save; other
// sections and keys are kept.
bool saveAffiliateAccounts(const Text& settingsFile, const convert::AffiliateAccounts& accounts);

// The text of one of the main window's boxes by name: the box itself in the
// window, its stored value for the command line.
using BoxReader = std::function<Text(const char* name)>;

// The one mapping of settings and boxes into a conversion: the account, token
// style and cookie of the boxes, the service addresses, and the affiliate
// accounts.
convert::ConversionRequest conversionRequest(const Text& dealText, const BoxReader& box,
                                             const RemoteAddresses& addresses,
                                             const convert::AffiliateAccounts& affiliate);

}  // namespace quellbo::app
