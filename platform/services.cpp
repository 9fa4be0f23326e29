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

}  // namespace quellbo::platform
