#include "tests/support/program_forms.h"

#include "app/form_spec.h"

namespace quellbo::test {

namespace {
FakeServices::FormLayout layoutOf(const app::FormSpec& form) {
  FakeServices::FormLayout layout{{}, {form.width, form.height}};
  for (const auto& c : form.controls) layout.controls.push_back({c.kind, c.name, c.text, {c.width, c.height}});
  return layout;
}
}  // namespace

FakeServices::Forms programForms() {
  return {{platform::Form::Main, layoutOf(app::mainForm())},
          {platform::Form::Credentials, layoutOf(app::credentialsForm())}};
}

}  // namespace quellbo::test
