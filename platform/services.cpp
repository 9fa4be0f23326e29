#include "platform/services.h"

#include <cstdio>
#include <cstdlib>

namespace quellbo::platform {

namespace {
Services* g_services = nullptr;
}

Services& services() {
  if (g_services == nullptr) {
    std::fputs("quellbo: platform services used before they were installed\n", stderr);
    std::abort();
  }
  return *g_services;
}

void installServices(Services* services) { g_services = services; }

MessageAnswer showMessage(const Text& content, MessageButtons buttons, const Text& title) {
  return services().showMessage(content, buttons, title);
}

MessageAnswer showMessage(const char* content, MessageButtons buttons, const Text& title) {
  return showMessage(Text(content != nullptr ? content : ""), buttons, title);
}

MessageAnswer showMessage(bool content, MessageButtons buttons, const Text& title) {
  return showMessage(toText(content), buttons, title);
}

MessageAnswer showMessage(long long content, MessageButtons buttons, const Text& title) {
  return showMessage(toText(content), buttons, title);
}

Key characterKey(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'));
  if (c >= '0' && c <= '9') return static_cast<Key>(static_cast<int>(Key::Digit0) + (c - '0'));
  return Key::NoKey;
}

bool simulateKeyPress(Key key1, Key key2, Key key3) {
  Desktop* desktop = services().desktop();
  return desktop != nullptr && desktop->simulateKeyPress(key1, key2, key3);
}

}  // namespace quellbo::platform
