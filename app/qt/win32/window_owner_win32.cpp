#include "app/qt/window_owner.h"

namespace quellbo::platform {

// The window stays a plain top-level window here. A port that wants it kept
// above the owner sets the owner with SetWindowLongPtrW(GWLP_HWNDPARENT)
// once the widget has its native window.
void keepAboveOwner(QWidget*, std::uint64_t) {}

}  // namespace quellbo::platform
