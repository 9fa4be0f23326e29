#include "assist/help_links.h"

#include "platform/services.h"

namespace quellbo::assist {

void openHelpLink(const Text& address) {
  platform::showMessage(kOpeningBrowser);
  platform::openUrl(address);
}

}  // namespace quellbo::assist
