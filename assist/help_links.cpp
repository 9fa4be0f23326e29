#include "assist/help_links.h"

#include "assist/assist_addresses.h"
#include "platform/services.h"

namespace quellbo::assist {

void openDownloadPage() {
  platform::showMessage(kOpeningBrowser);
  platform::openUrl(assistAddresses().downloadLink);
}

void openCookieHelp() {
  platform::showMessage(kOpeningBrowser);
  platform::openUrl(assistAddresses().helpLink);
}

}  // namespace quellbo::assist
