#pragma once

#include <cstdint>

class QWidget;

namespace quellbo::platform {

// Asks the window manager to keep a top-level window above another
// program's window, given by its native id, for as long as it lives.
void keepAboveOwner(QWidget* window, std::uint64_t owner);

}  // namespace quellbo::platform
