#pragma once

#include <optional>

#include "platform/text.h"

namespace quellbo::convert {

// The shapes of the promotion ids the platforms hand out, in the words the
// window and the conversion both use when one is wrong.
inline constexpr const char* kTaobaoPidShape = "mm_数字_数字_数字的完整PID";
inline constexpr const char* kPddPidShape = "数字_数字，如1234567_89012345";
inline constexpr const char* kJdIdShape = "数字";

// The adzone id of a Taobao pid "mm_<digits>_<digits>_<digits>", its third
// number; nullopt for any other shape (letters, signs, blanks, a part missing).
std::optional<Text> taobaoAdzoneId(const Text& pid);
// A 多多进宝 pid: "<digits>_<digits>".
bool isPddPid(const Text& pid);
// A JD siteId or positionId: digits only.
bool isJdId(const Text& id);

}  // namespace quellbo::convert
