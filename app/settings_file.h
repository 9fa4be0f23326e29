#pragma once

#include "platform/ini_file.h"
#include "platform/services.h"

namespace quellbo::app {

inline constexpr const char* kEditBoxSection = "编辑框";

// How a section's values are read: the sections the program writes itself
// (联盟设置's accounts, 面板, 告警 and the routes "路由:<名称>") keep a value's
// enclosing double quotes, since a secret may have them; the older sections
// (编辑框, 服务, 转发, ...) lose one pair, as they always have.
platform::IniQuotes quotesIn(const Text& section);
// A value of the settings file, read the way its section is.
std::optional<Text> settingValue(const platform::IniFile& ini, const Text& section, const Text& key);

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
