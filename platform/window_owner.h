#pragma once

#include <cstdint>

class QWidget;

namespace quellbo::platform {

// Asks the window manager to keep a shown top-level window above another
// program's window, given by its native id.
void keepAboveOwner(QWidget* window, std::uint64_t owner);

}  // namespace quellbo::platform
