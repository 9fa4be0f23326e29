#pragma once

namespace quellbo::app {

inline constexpr const char* kUpdateMessage = "有最新版，请在弹出浏览器中更新软件";

// Takes the form's own version now and, once the window has shown, asks the
// update server for the latest one; when that is newer, tells the user,
// opens the download address and closes the main window (queued).
void checkForUpdate();

}  // namespace quellbo::app
