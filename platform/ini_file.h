#pragma once

#include <optional>

#include "platform/text.h"

namespace quellbo::platform {

// What becomes of one pair of double quotes enclosing a value on reading:
// the private-profile reader drops them; a value such as a secret that may
// itself be quoted keeps them.
enum class IniQuotes { Strip, Keep };

// An INI file with the private-profile semantics: sections and keys match
// without regard to ASCII case, values lose surrounding blanks and (unless
// the reader keeps them) one pair of enclosing double quotes, and every line
// it does not change is kept. Values are read whole, however long, so that
// what was saved comes back.
class IniFile {
 public:
  // A missing or unreadable file loads as an empty one.
  static IniFile load(const Text& path);

  std::optional<Text> value(const Text& section, const Text& key, IniQuotes quotes = IniQuotes::Strip) const;
  // Sets the key, creating section and key when missing; nullopt deletes it.
  void setValue(const Text& section, const Text& key, const std::optional<Text>& value);
  std::string content() const;
  // Writes the whole file at once (replaced atomically, owner-only when new).
  bool save(const Text& path) const;

 private:
  std::vector<std::string> m_lines;
};

Text readIniValue(const Text& file, const Text& section, const Text& key, const Text& defaultValue = "");
bool writeIniValue(const Text& file, const Text& section, const Text& key, const std::optional<Text>& value);

}  // namespace quellbo::platform
