/*
 * Checks that the main form's download and help buttons each show kOpeningBrowser first and only
 * then open their address from the remote settings.
 */
#include "assist/help_links.h"

#include <gtest/gtest.h>

#include "app/handlers.h"
#include "app/remote_addresses.h"
#include "tests/support/fake_services.h"
#include "tests/support/program_forms.h"

namespace quellbo::assist {
namespace {

TEST(HelpLinksTest, EachButtonSaysSoThenOpensItsAddressFromTheSettings) {
  const struct {
    const char* button;
    Text address;
  } cases[] = {
      {"按钮7", app::remoteAddresses().downloadLink},
      {"按钮8", app::remoteAddresses().helpLink},
  };
  for (const auto& c : cases) {
    test::FakeServices fake{test::programForms()};
    // Starting at 1 makes a missing message fail the zero check below.
    std::size_t openedWhenShown = 1;
    fake.onMessage = [&](const Text&) { openedWhenShown = fake.openedUrls.size(); };
    const app::Handler click = app::clickHandler(platform::Form::Main, c.button);
    ASSERT_NE(click, nullptr) << c.button;
    click();
    EXPECT_EQ(fake.messages, std::vector<Text>{kOpeningBrowser}) << c.button;
    EXPECT_EQ(openedWhenShown, 0u) << "the message comes first";
    EXPECT_EQ(fake.openedUrls, std::vector<Text>{c.address}) << c.button;
  }
  // The two addresses must differ, or swapped bindings would pass.
  EXPECT_NE(app::remoteAddresses().downloadLink, app::remoteAddresses().helpLink);
}

}  // namespace
}  // namespace quellbo::assist
