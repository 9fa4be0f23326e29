#pragma once

#include "app/form_spec.h"
#include "platform/services_qt.h"

namespace quellbo::app {

// Gives window the form's title, place and client size, and creates its
// controls in form order, each named after its control and placed inside its
// parent. Buttons are connected to their click handlers where one exists.
// Kinds without a widget here (the browser control) are left to the window.
void buildForm(platform::FormWindow& window, const FormSpec& form);

// Draws every caption of window once into a scratch image. Run while the
// window manager maps a window just shown: its fonts, glyphs and button
// images are then ready when it is first exposed, so it appears sooner.
void prepareCaptions(const QWidget& window);

}  // namespace quellbo::app
