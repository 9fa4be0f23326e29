#include "assist/assist_addresses.h"

namespace quellbo::assist {

namespace {

AssistAddresses& current() {
  static AssistAddresses addresses;
  return addresses;
}

}  // namespace

void setAssistAddresses(const AssistAddresses& addresses) { current() = addresses; }

const AssistAddresses& assistAddresses() { return current(); }

}  // namespace quellbo::assist
