#pragma once

#include "platform/text.h"

namespace quellbo::assist {

inline constexpr const char* kOpeningBrowser = "即将打开浏览器";

// "下载酷Q+插件" and "京粉cookie获取方法": says so, then opens the page at that
// address in the default browser.
void openHelpLink(const Text& address);

}  // namespace quellbo::assist
