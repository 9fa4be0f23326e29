#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/encodings.h"
#include "platform/shared_library.h"
#include "relay/chat/desktop.h"

namespace quellbo::relay {

using platform::recode;
using platform::SharedLibrary;

namespace {

// X window ids have 29 bits; anything larger is no window of ours.
constexpr ForeignWindow kLargestWindowId = 0x1FFFFFFF;

// How long raiseWindow waits for the window manager to activate the window,
// so that a click right after lands on it as on Windows.
constexpr auto kActivationLimit = std::chrono::milliseconds(500);
// How long a restored window's frame may move before the click goes anyway,
// and how long it must hold still to count as in place.
constexpr auto kSettleLimit = std::chrono::milliseconds(1000);
constexpr auto kSettleStep = std::chrono::milliseconds(40);

// The program's keys as X keysyms. Letters map to the lowercase keysym: the
// key is named, not a shifted character.
KeySym keysymFor(Key key) {
  const int k = static_cast<int>(key);
  if (key >= Key::A && key <= Key::Z) return XK_a + (k - static_cast<int>(Key::A));
  if (key >= Key::Digit0 && key <= Key::Digit9) return XK_0 + (k - static_cast<int>(Key::Digit0));
  switch (key) {
    case Key::Backspace:
      return XK_BackSpace;
    case Key::Tab:
      return XK_Tab;
    case Key::Return:
      return XK_Return;
    case Key::Shift:
      return XK_Shift_L;
    case Key::Control:
      return XK_Control_L;
    case Key::Alt:
      return XK_Alt_L;
    case Key::Escape:
      return XK_Escape;
    case Key::Space:
      return XK_space;
    default:
      return NoSymbol;
  }
}

// Catches the protocol errors of one operation (a window that went away while
// we looked at it) instead of letting Xlib's default handler end the process.
// The handler is global, so it is installed only for the operation's length.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : m_display(display) {
    XSync(m_display, False);
    s_failed = false;
    m_previous = XSetErrorHandler(&ErrorTrap::record);
  }
  ~ErrorTrap() {
    XSync(m_display, False);
    XSetErrorHandler(m_previous);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Whether any request since the trap was set failed.
  bool failed() {
    XSync(m_display, False);
    return s_failed;
  }

 private:
  static int record(Display*, XErrorEvent*) {
    s_failed = true;
    return 0;
  }
  static inline bool s_failed = false;
  Display* m_display;
  XErrorHandler m_previous = nullptr;
};

struct Property {
  bool present = false;
  Atom type = None;
  int format = 0;
  std::string bytes;                 // format 8
  std::vector<unsigned long> items;  // format 32
};

// XTest's functions. The library loads with the first desktop, when the relay
// first delivers, not at start.
struct XTestFunctions {
  decltype(&XTestQueryExtension) queryExtension;
  decltype(&XTestFakeMotionEvent) fakeMotionEvent;
  decltype(&XTestFakeButtonEvent) fakeButtonEvent;
  decltype(&XTestFakeKeyEvent) fakeKeyEvent;
};

// nullptr when the library cannot be loaded; the desktop then does without.
const XTestFunctions* xtest() {
  static const std::unique_ptr<XTestFunctions> functions = [] {
    static SharedLibrary library({"Xtst", 6});
    auto f = std::make_unique<XTestFunctions>();
    const bool found = library.findAll({
        {"XTestQueryExtension", f->queryExtension},
        {"XTestFakeMotionEvent", f->fakeMotionEvent},
        {"XTestFakeButtonEvent", f->fakeButtonEvent},
        {"XTestFakeKeyEvent", f->fakeKeyEvent},
    });
    if (found) return f;
    // Without it no click or key reaches a chat window: say why once.
    std::fprintf(stderr, "quellbo: %s\n", library.error().c_str());
    return std::unique_ptr<XTestFunctions>();
  }();
  return functions.get();
}

// The desktop through Xlib and XTest on a connection of its own; every Xlib
// call of the program is made here.
class X11Desktop final : public Desktop {
 public:
  explicit X11Desktop(Display* display);
  ~X11Desktop() override;
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  ForeignWindow findWindowByTitle(const Text& title) override;
  bool raiseWindow(ForeignWindow window) override;
  Point clientOrigin(ForeignWindow window) override;
  Point cursorPosition() override;
  void setCursorPosition(Point screen) override;
  bool mouseClick(MouseAction action) override;
  bool simulateKeyPress(Key key1, Key key2, Key key3) override;
  bool postKeyDown(ForeignWindow window, Key key) override;
  bool isMinimized(ForeignWindow window) override;
  void restoreWindow(ForeignWindow window) override;
  void minimizeWindow(ForeignWindow window) override;

 private:
  Atom atom(const char* name) { return XInternAtom(m_display, name, False); }
  Property readProperty(Window window, Atom name);
  std::vector<Window> children(Window window);
  Window parent(Window window);
  // Candidate top-level windows, topmost first.
  std::vector<Window> topLevelWindows();
  void addClientWindows(Window window, int depth, std::vector<Window>& out);
  bool hasTitle(Window window, const std::string& utf8);
  bool windowManagerRunning();
  bool offersActivation();
  bool hasWmState(Window window, long* state);
  bool iconic(Window window);
  void activate(Window window);
  bool holdsFocus(Window window);
  Window activeWindow();
  KeyCode keycodeFor(Key key);
  bool fakeKey(KeyCode code, bool down);

  Display* m_display;
  Window m_root;
  // Set only where the server offers the extension.
  const XTestFunctions* m_xtest = nullptr;
  Atom m_netClientList;
  Atom m_netClientListStacking;
  Atom m_netWmName;
  Atom m_utf8String;
  Atom m_netActiveWindow;
  Atom m_netSupportingWmCheck;
  Atom m_netSupported;
  Atom m_wmState;
  Atom m_netWmState;
  Atom m_netWmStateHidden;
};

X11Desktop::X11Desktop(Display* display) : m_display(display), m_root(DefaultRootWindow(display)) {
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  const XTestFunctions* f = xtest();
  if (f != nullptr && f->queryExtension(m_display, &eventBase, &errorBase, &major, &minor)) m_xtest = f;
  m_netClientList = atom("_NET_CLIENT_LIST");
  m_netClientListStacking = atom("_NET_CLIENT_LIST_STACKING");
  m_netWmName = atom("_NET_WM_NAME");
  m_utf8String = atom("UTF8_STRING");
  m_netActiveWindow = atom("_NET_ACTIVE_WINDOW");
  m_netSupportingWmCheck = atom("_NET_SUPPORTING_WM_CHECK");
  m_netSupported = atom("_NET_SUPPORTED");
  m_wmState = atom("WM_STATE");
  m_netWmState = atom("_NET_WM_STATE");
  m_netWmStateHidden = atom("_NET_WM_STATE_HIDDEN");
}

X11Desktop::~X11Desktop() { XCloseDisplay(m_display); }

Property X11Desktop::readProperty(Window window, Atom name) {
  Property property;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  // Up to 1 MB: far beyond any title or client list.
  const int status = XGetWindowProperty(m_display, window, name, 0, 1L << 18, False, AnyPropertyType, &type, &format,
                                        &count, &remaining, &data);
  if (status != Success || type == None) {
    if (data != nullptr) XFree(data);
    return property;
  }
  property.present = true;
  property.type = type;
  property.format = format;
  if (data != nullptr && format == 8) property.bytes.assign(reinterpret_cast<const char*>(data), count);
  // Format 32 arrives as an array of long, whatever the width of long.
  if (data != nullptr && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    property.items.assign(items, items + count);
  }
  if (data != nullptr) XFree(data);
  return property;
}

std::vector<Window> X11Desktop::children(Window window) {
  Window root = None;
  Window parentWindow = None;
  Window* list = nullptr;
  unsigned int count = 0;
  std::vector<Window> result;
  if (XQueryTree(m_display, window, &root, &parentWindow, &list, &count) == 0) return result;
  if (list != nullptr) {
    result.assign(list, list + count);
    XFree(list);
  }
  return result;
}

Window X11Desktop::parent(Window window) {
  Window root = None;
  Window parentWindow = None;
  Window* list = nullptr;
  unsigned int count = 0;
  if (XQueryTree(m_display, window, &root, &parentWindow, &list, &count) == 0) return None;
  if (list != nullptr) XFree(list);
  return parentWindow;
}

// A running EWMH window manager keeps a check window that names itself; a
// root property left behind by one that has exited points to nothing.
bool X11Desktop::windowManagerRunning() {
  const Property check = readProperty(m_root, m_netSupportingWmCheck);
  if (check.items.empty()) return false;
  const Property self = readProperty(static_cast<Window>(check.items[0]), m_netSupportingWmCheck);
  return !self.items.empty() && self.items[0] == check.items[0];
}

bool X11Desktop::hasWmState(Window window, long* state) {
  const Property property = readProperty(window, m_wmState);
  if (property.items.empty()) return false;
  if (state != nullptr) *state = static_cast<long>(property.items[0]);
  return true;
}

void X11Desktop::addClientWindows(Window window, int depth, std::vector<Window>& out) {
  if (depth == 0) return;
  std::vector<Window> list = children(window);
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (hasWmState(*it, nullptr)) {
      out.push_back(*it);
      continue;
    }
    addClientWindows(*it, depth - 1, out);
  }
}

// The window manager's client list in stacking order when there is one. The
// root's children follow, so that a window the manager does not list (or a
// desktop without a manager) is still found; under a reparenting manager the
// client inside each frame is the one with WM_STATE.
std::vector<Window> X11Desktop::topLevelWindows() {
  std::vector<Window> result;
  if (windowManagerRunning()) {
    Property list = readProperty(m_root, m_netClientListStacking);
    if (list.items.empty()) list = readProperty(m_root, m_netClientList);
    for (auto it = list.items.rbegin(); it != list.items.rend(); ++it) result.push_back(static_cast<Window>(*it));
  }
  std::vector<Window> top = children(m_root);
  for (auto it = top.rbegin(); it != top.rend(); ++it) {
    result.push_back(*it);
    addClientWindows(*it, 2, result);
  }
  return result;
}

// The title is _NET_WM_NAME when the window has one, else WM_NAME. Toolkits
// put UTF-8 bytes into a STRING WM_NAME, so its bytes are compared as they
// are and, failing that, read as the Latin-1 the type stands for.
bool X11Desktop::hasTitle(Window window, const std::string& utf8) {
  const Property netName = readProperty(window, m_netWmName);
  if (netName.present && netName.type == m_utf8String && netName.format == 8) return netName.bytes == utf8;
  const Property name = readProperty(window, XA_WM_NAME);
  if (!name.present || name.format != 8) return false;
  if (name.bytes == utf8) return true;
  return name.type == XA_STRING && recode(name.bytes, "ISO-8859-1", "UTF-8") == utf8;
}

ForeignWindow X11Desktop::findWindowByTitle(const Text& title) {
  // A text ends at its first zero byte; an empty title would pick an
  // arbitrary untitled window to click and type into, so it finds none.
  const Text wanted = title.substr(0, title.find('\0'));
  if (wanted.empty()) return 0;
  const std::string utf8 = platform::toUtf8(wanted);
  ErrorTrap trap(m_display);
  std::unordered_set<Window> seen;
  for (Window window : topLevelWindows()) {
    if (seen.insert(window).second && hasTitle(window, utf8)) return window;
  }
  return 0;
}

Window X11Desktop::activeWindow() {
  const Property active = readProperty(m_root, m_netActiveWindow);
  return active.items.empty() ? None : static_cast<Window>(active.items[0]);
}

bool X11Desktop::holdsFocus(Window window) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(m_display, &focus, &revert);
  // With no focus window, or focus following the pointer, no window holds it.
  for (Window w = focus; w != None && w != PointerRoot && w != m_root; w = parent(w)) {
    if (w == window) return true;
  }
  return false;
}

bool X11Desktop::offersActivation() {
  if (!windowManagerRunning()) return false;
  const Property supported = readProperty(m_root, m_netSupported);
  for (unsigned long name : supported.items) {
    if (name == m_netActiveWindow) return true;
  }
  return false;
}

// A window manager that offers activation raises and focuses the window at our
// request, as SetWindowPos does on Windows; we wait (briefly) until it has, so
// that a click right after lands on the window. A minimized window stays
// minimized. A window the manager leaves alone (override-redirect, or one it
// did not activate in time) is raised directly, and without a manager nobody
// else gives the focus, so it is set here.
bool X11Desktop::raiseWindow(ForeignWindow window) {
  if (window == 0 || window > kLargestWindowId) return false;
  const auto target = static_cast<Window>(window);
  ErrorTrap trap(m_display);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(m_display, target, &attributes) == 0) return false;
  const bool manager = windowManagerRunning();
  if (!attributes.override_redirect && offersActivation()) {
    long state = 0;
    if (hasWmState(target, &state) && state == IconicState) {
      XRaiseWindow(m_display, target);
      return !trap.failed();
    }
    activate(target);
    const auto limit = std::chrono::steady_clock::now() + kActivationLimit;
    while (activeWindow() != target) {
      if (std::chrono::steady_clock::now() > limit) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (activeWindow() == target) return true;
  }
  XRaiseWindow(m_display, target);
  if (!manager && attributes.map_state == IsViewable) XSetInputFocus(m_display, target, RevertToParent, CurrentTime);
  return !trap.failed();
}

void X11Desktop::activate(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = m_netActiveWindow;
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // a request on the user's behalf, not the application's
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(m_display, False);
}

// ICCCM's Iconic state, or EWMH's hidden flag that some managers set alone.
bool X11Desktop::iconic(Window window) {
  long state = 0;
  if (hasWmState(window, &state) && state == IconicState) return true;
  const Property net = readProperty(window, m_netWmState);
  for (unsigned long name : net.items) {
    if (name == m_netWmStateHidden) return true;
  }
  return false;
}

bool X11Desktop::isMinimized(ForeignWindow window) {
  if (window == 0 || window > kLargestWindowId) return false;
  ErrorTrap trap(m_display);
  return iconic(static_cast<Window>(window));
}

// Mapping an iconic window asks its manager to show it again; an EWMH manager
// also does on activation. We wait briefly, so that the click after lands.
void X11Desktop::restoreWindow(ForeignWindow window) {
  if (window == 0 || window > kLargestWindowId) return;
  const auto target = static_cast<Window>(window);
  ErrorTrap trap(m_display);
  if (!iconic(target)) return;
  XMapRaised(m_display, target);
  if (offersActivation()) activate(target);
  XSync(m_display, False);
  const auto limit = std::chrono::steady_clock::now() + kActivationLimit;
  const auto shown = [&] {
    XWindowAttributes attributes{};
    return !iconic(target) && XGetWindowAttributes(m_display, target, &attributes) != 0 &&
           attributes.map_state == IsViewable;
  };
  while (!shown() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // A manager may animate the frame back into place: the click waits until
  // the frame holds still.
  const auto frameGeometry = [&] {
    Window frame = target;
    for (Window up = parent(frame); up != None && up != m_root; up = parent(up)) frame = up;
    XWindowAttributes attributes{};
    XGetWindowAttributes(m_display, frame, &attributes);
    return std::array<int, 4>{attributes.x, attributes.y, attributes.width, attributes.height};
  };
  const auto settleLimit = std::chrono::steady_clock::now() + kSettleLimit;
  for (auto last = frameGeometry(); std::chrono::steady_clock::now() < settleLimit;) {
    std::this_thread::sleep_for(kSettleStep);
    const auto now = frameGeometry();
    if (now == last) break;
    last = now;
  }
}

void X11Desktop::minimizeWindow(ForeignWindow window) {
  if (window == 0 || window > kLargestWindowId) return;
  ErrorTrap trap(m_display);
  XIconifyWindow(m_display, static_cast<Window>(window), DefaultScreen(m_display));
  XSync(m_display, False);
}

Point X11Desktop::clientOrigin(ForeignWindow window) {
  if (window == 0 || window > kLargestWindowId) return {};
  ErrorTrap trap(m_display);
  int x = 0;
  int y = 0;
  Window child = None;
  if (XTranslateCoordinates(m_display, static_cast<Window>(window), m_root, 0, 0, &x, &y, &child) == False) return {};
  if (trap.failed()) return {};
  return {x, y};
}

Point X11Desktop::cursorPosition() {
  Window root = None;
  Window child = None;
  int rootX = 0;
  int rootY = 0;
  int x = 0;
  int y = 0;
  unsigned int mask = 0;
  XQueryPointer(m_display, m_root, &root, &child, &rootX, &rootY, &x, &y, &mask);
  return {rootX, rootY};
}

// XTest moves the pointer as the user would, with the crossing and motion
// events that follow; warping is the fallback for a server without it.
void X11Desktop::setCursorPosition(Point screen) {
  if (m_xtest != nullptr) {
    m_xtest->fakeMotionEvent(m_display, DefaultScreen(m_display), screen.x, screen.y, CurrentTime);
  } else {
    XWarpPointer(m_display, None, m_root, 0, 0, 0, 0, screen.x, screen.y);
  }
  XSync(m_display, False);
}

bool X11Desktop::mouseClick(MouseAction action) {
  if (m_xtest == nullptr) return false;
  const unsigned int button = action == MouseAction::RightClick ? 3 : 1;
  bool sent = m_xtest->fakeButtonEvent(m_display, button, True, CurrentTime) != 0;
  if (action != MouseAction::LeftPress)
    sent = m_xtest->fakeButtonEvent(m_display, button, False, CurrentTime) != 0 && sent;
  XSync(m_display, False);
  return sent;
}

KeyCode X11Desktop::keycodeFor(Key key) {
  const KeySym keysym = keysymFor(key);
  if (keysym == NoSymbol) return 0;
  return XKeysymToKeycode(m_display, keysym);
}

bool X11Desktop::fakeKey(KeyCode code, bool down) {
  return m_xtest->fakeKeyEvent(m_display, code, down ? True : False, CurrentTime) != 0;
}

// A combination missing one of its keys would be another combination, so a
// key without a code sends none of them.
bool X11Desktop::simulateKeyPress(Key key1, Key key2, Key key3) {
  if (m_xtest == nullptr) return false;
  std::vector<KeyCode> codes;
  for (Key key : {key1, key2, key3}) {
    if (key == Key::NoKey) continue;
    const KeyCode code = keycodeFor(key);
    if (code == 0) return false;
    codes.push_back(code);
  }
  if (codes.empty()) return false;
  bool sent = true;
  for (KeyCode code : codes) sent = fakeKey(code, true) && sent;
  for (KeyCode code : codes) sent = fakeKey(code, false) && sent;
  XSync(m_display, False);
  return sent;
}

// A posted key-down reaches a window whether or not it has the focus, but
// many toolkits drop synthetic key events, Tk among them unless it holds the
// focus. So: when the window holds the keyboard focus (deliverToChat has just
// clicked into it) the key is pressed through XTest, which every toolkit
// accepts and which lands in that window; it is released at once, because a
// key left down in the server repeats. Otherwise a synthetic key-down is sent
// to the window's own client and the focus moves nowhere.
bool X11Desktop::postKeyDown(ForeignWindow window, Key key) {
  if (window == 0 || window > kLargestWindowId) return false;
  const auto target = static_cast<Window>(window);
  const KeyCode code = keycodeFor(key);
  if (code == 0) return false;
  ErrorTrap trap(m_display);
  if (m_xtest != nullptr && holdsFocus(target)) {
    const bool down = fakeKey(code, true);
    const bool up = fakeKey(code, false);
    return down && up && !trap.failed();
  }
  XEvent event{};
  event.xkey.type = KeyPress;
  event.xkey.display = m_display;
  event.xkey.window = target;
  event.xkey.root = m_root;
  event.xkey.subwindow = None;
  event.xkey.time = CurrentTime;
  event.xkey.same_screen = True;
  event.xkey.keycode = code;
  // No mask: the event goes to the client that created the window.
  const Status sent = XSendEvent(m_display, target, False, NoEventMask, &event);
  return sent != 0 && !trap.failed();
}

}  // namespace

std::unique_ptr<Desktop> createDesktop() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return nullptr;
  return std::make_unique<X11Desktop>(display);
}

}  // namespace quellbo::relay
