#pragma once

#include "app/form_spec.h"
#include "app/qt/services_qt.h"

class QLineEdit;

namespace quellbo::app {

// Gives window the form's title, place and client size, and creates its
// controls in form order, each named after its control and placed inside its
// parent. Buttons are connected to their click handlers where one exists.
// Kinds without a widget here (the browser control) are left to the window.
void buildForm(platform::FormWindow& window, const FormSpec& form);

// Draws every caption and group box of window once into a scratch image.
// Run while the window manager maps a window just shown: its fonts, glyphs,
// button and frame images are then ready when it is first exposed, so it
// appears sooner.
void prepareFirstPaint(const QWidget& window);

// Makes edit a field for a secret: its characters hidden as dots, and a
// "显示" toggle beside it (named after the field, with "/显示") that shows
// them. Typing into it edits the secret where the cursor is, as in any
// field: it is never emptied by a first key press. Returns the row of both.
QWidget* secretField(QLineEdit* edit);

}  // namespace quellbo::app
