#include "relay/chat/win32/desktop_calls_win32.h"

#include <windows.h>

namespace quellbo::relay::win32 {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");
static_assert(sizeof(HWND) <= sizeof(WindowHandle), "a window handle fits the number");

HWND toHandle(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(window)); }

// Virtual key codes are 1..254; 0 means "not given".
bool isVirtualKey(int key) { return key > 0 && key < 0xFF; }

INPUT keyInput(int key, DWORD flags) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = static_cast<WORD>(key);
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC));
  input.ki.dwFlags = flags;
  return input;
}

INPUT mouseInput(DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  return input;
}

}  // namespace

// The wide call finds the title whatever the system's ANSI code page is.
WindowHandle findWindow(const char16_t* title) {
  return static_cast<WindowHandle>(reinterpret_cast<UINT_PTR>(FindWindowW(nullptr, reinterpret_cast<LPCWSTR>(title))));
}

bool setWindowTop(WindowHandle window) {
  return SetWindowPos(toHandle(window), HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE) != FALSE;
}

bool clientToScreen(WindowHandle window, ScreenPoint* point) {
  POINT origin{point->x, point->y};
  if (!ClientToScreen(toHandle(window), &origin)) return false;
  point->x = static_cast<int>(origin.x);
  point->y = static_cast<int>(origin.y);
  return true;
}

bool getCursorPos(ScreenPoint* point) {
  POINT position{0, 0};
  if (!GetCursorPos(&position)) return false;
  point->x = static_cast<int>(position.x);
  point->y = static_cast<int>(position.y);
  return true;
}

void setCursorPos(int x, int y) { SetCursorPos(x, y); }

// The pointer already stands on the click point, so the event carries no
// offset (with MOUSEEVENTF_MOVE one would move the pointer by it). SendInput
// counts what it inserted: none when the input is blocked.
bool sendMouseInput(MouseInput input) {
  DWORD flags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP;
  if (input == MouseInput::RightClick) flags = MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_RIGHTUP;
  if (input == MouseInput::LeftPress) flags = MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN;
  INPUT event = mouseInput(flags);
  return SendInput(1, &event, sizeof(INPUT)) == 1;
}

// All downs, then all ups, in one SendInput so that no other input comes
// between them. A key outside the range sends nothing: the combination
// without it would be another one.
bool sendKeyPresses(const int* keys, int count) {
  INPUT events[16];
  UINT n = 0;
  for (int i = 0; i < count; ++i) {
    if (keys[i] == 0) continue;
    if (!isVirtualKey(keys[i]) || n >= 8) return false;
    events[n++] = keyInput(keys[i], 0);
  }
  if (n == 0) return false;
  const UINT downs = n;
  for (UINT i = 0; i < downs; ++i) events[n++] = keyInput(static_cast<int>(events[i].ki.wVk), KEYEVENTF_KEYUP);
  return SendInput(n, events, sizeof(INPUT)) == n;
}

// As a key press would leave it in the window's queue; no WM_KEYUP follows.
bool postKeyDown(WindowHandle window, int key) {
  if (!isVirtualKey(key)) return false;
  return PostMessageW(toHandle(window), WM_KEYDOWN, static_cast<WPARAM>(key), 0) != FALSE;
}

bool isIconic(WindowHandle window) { return IsIconic(toHandle(window)) != FALSE; }

void restoreWindow(WindowHandle window) { ShowWindow(toHandle(window), SW_RESTORE); }

void minimizeWindow(WindowHandle window) { ShowWindow(toHandle(window), SW_MINIMIZE); }

}  // namespace quellbo::relay::win32
