#pragma once

#include "platform/services.h"

namespace quellbo::app {

inline constexpr const char* kEditBoxSection = "编辑框";

// Where the settings and the relay database live: data/ beside the
// executable for a portable program, so that a copied program takes its
// settings along; $XDG_CONFIG_HOME/quellbo/ (by default ~/.config/quellbo/)
// for the installed one.
enum class DataLayout { Portable, Installed };
// Each executable chooses its layout when it is built, and sets it before
// anything is read; Portable until then.
void useDataLayout(DataLayout layout);

// The folder of the settings file and the relay database, created when
// missing.
Text dataFolder();
// setsoft.ini in the data folder.
Text settingsPath();
// Start-up: deletes what a save killed half-way left beside the settings file.
void removeLeftoverSaves();
// Start-up: makes the settings file readable by its owner alone. An empty
// path means settingsPath().
void restrictSettingsFile(const Text& path = "");
bool isDirectory(const Text& path);
// Creates every missing folder of a directory path.
bool ensureDirectory(const Text& path);
// Stores every edit box of the window not named in skipNames ("|"-separated);
// returns the number of edit boxes found. An empty path means settingsPath().
int saveEditBoxes(platform::Form window, const Text& path = "", const Text& skipNames = "");
// Puts the stored texts back; an empty stored value keeps the form's text.
int restoreEditBoxes(platform::Form window, const Text& path = "");
bool isNotListed(const Text& list, const Text& name);

// The stored form of an edit box's text, and back.
Text escapeStoredText(const Text& text);
Text unescapeStoredText(const Text& stored);

}  // namespace quellbo::app
