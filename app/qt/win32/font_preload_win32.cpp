#include "app/qt/font_preload.h"

namespace quellbo::platform {

// The system keeps its fonts loaded; there is no configuration to read ahead.
FontPreload::FontPreload() = default;

}  // namespace quellbo::platform
