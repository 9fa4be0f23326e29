#pragma once

namespace quellbo::app {

// The kind of the forms' edit boxes, as findControls takes it.
inline constexpr const char* kEditBoxKind = "编辑框";

// The main window's edit boxes, by what they hold; the form table in
// form_spec.cpp places them.
inline constexpr const char* kDealBox = "编辑框1";       // the deal to convert
inline constexpr const char* kConvertedBox = "编辑框2";  // the converted deal
inline constexpr const char* kAppkeyBox = "编辑框3";
inline constexpr const char* kSidBox = "编辑框4";
inline constexpr const char* kPidBox = "编辑框5";
inline constexpr const char* kTokenTextBox = "编辑框6";     // the new token's title, percent-encoded
inline constexpr const char* kTokenLogoBox = "编辑框7";     // the new token's logo, percent-encoded
inline constexpr const char* kStatusBox = "编辑框8";        // what the conversion says
inline constexpr const char* kRecordFileBox = "编辑框9";    // the record file (or its folder)
inline constexpr const char* kSourceGroupBox = "编辑框10";  // the QQ group deals are taken from
inline constexpr const char* kSenderBox = "编辑框11";       // the member whose deals are relayed
inline constexpr const char* kChatWindowBox = "编辑框12";   // the WeChat group window posted into
inline constexpr const char* kJdCookieBox = "编辑框13";
inline constexpr const char* kVersionBox = "编辑框14";

}  // namespace quellbo::app
