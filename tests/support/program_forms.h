#pragma once

#include "tests/support/fake_services.h"

namespace quellbo::test {

// The program's main and credentials forms from app's form table, every
// control with its default text and size, for a fake that stands in for the
// program's own window.
FakeServices::Forms programForms();

}  // namespace quellbo::test
