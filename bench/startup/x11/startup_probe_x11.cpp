// Starts a program and prints how long it took until one of its windows was
// viewable on the X display and answered a window manager's ping (so its
// event loop runs and has painted it), then its resident and proportional
// memory once it has settled; ends it afterwards.
//
//   startup_probe <settle-ms> <program> [arguments...]
//   prints: visible_ms=<n> rss_kb=<n> pss_kb=<n>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/window_ping.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kLimit = std::chrono::seconds(30);

long windowPid(Display* display, Window window, Atom pidAtom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long rest = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &rest, &data) ==
          Success &&
      data != nullptr) {
    if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return pid;
}

// A viewable window of pid below window, else 0 (a window manager puts
// clients into frames, so two levels are searched).
Window viewableWindow(Display* display, Window window, Atom pidAtom, pid_t pid, int depth) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
    if (windowPid(display, children[i], pidAtom) == pid) found = children[i];
    if (found == 0 && depth > 0) found = viewableWindow(display, children[i], pidAtom, pid, depth - 1);
  }
  if (children != nullptr) XFree(children);
  return found;
}

long memoryKb(pid_t pid, const std::string& key) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }  // windows come and go while we look

// Whether an event arrived within the time given.
bool waitForEvent(Display* display, Clock::duration limit) {
  const auto until = Clock::now() + limit;
  while (XPending(display) == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left < 0) return false;
    pollfd ready{ConnectionNumber(display), POLLIN, 0};
    poll(&ready, 1, static_cast<int>(left) + 1);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <settle-ms> <program> [arguments...]\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  XSetErrorHandler(ignoreErrors);
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  // Visible means viewable and answering a ping: the event loop has run.
  const quellbo::test::WindowPing ping(display);
  const int settleMs = std::atoi(argv[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const auto start = Clock::now();
  const int spawned = posix_spawn(&pid, argv[2], &actions, nullptr, argv + 2, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[2]);
    return 1;
  }

  // Event driven, so that the probe does not load the X server it measures:
  // the tree is searched again when something under the root changes (or
  // every few milliseconds, for a change inside a frame missed at its birth).
  const Window root = DefaultRootWindow(display);
  const auto deadline = start + kLimit;
  Window window = 0;
  bool visible = false;
  while (!visible && Clock::now() < deadline) {
    if (window == 0) {
      window = viewableWindow(display, root, pidAtom, pid, 2);
      if (window != 0) ping.send(window);
    }
    if (!waitForEvent(display, window == 0 ? std::chrono::milliseconds(5) : deadline - Clock::now())) continue;
    while (!visible && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      // A window manager's frame: its client's mapping is reported to it.
      if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
        XSelectInput(display, event.xcreatewindow.window, SubstructureNotifyMask);
      }
      visible = window != 0 && ping.isAnswer(event, window);
    }
  }
  const auto shown = Clock::now();
  if (visible) std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
  const long rss = memoryKb(pid, "Rss");
  const long pss = memoryKb(pid, "Pss");

  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  XCloseDisplay(display);
  if (!visible) {
    std::fprintf(stderr, "%s showed no window\n", argv[2]);
    return 1;
  }
  std::printf("visible_ms=%lld rss_kb=%ld pss_kb=%ld\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(shown - start).count()), rss,
              pss);
  return 0;
}
