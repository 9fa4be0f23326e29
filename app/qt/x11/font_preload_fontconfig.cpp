#include <fontconfig/fontconfig.h>

#include "app/qt/font_preload.h"

namespace quellbo::platform {

// The toolkit's own FcInit then finds the configuration current and returns.
FontPreload::FontPreload() : m_thread([] { FcInit(); }) {}

}  // namespace quellbo::platform
