/*
 * Creates a uniquely named directory under the system temp path for one test object and removes it
 * with all its contents on destruction. Files inside are written and read as raw bytes, with Text
 * names converted to UTF-8.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/encodings.h"

namespace quellbo::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quellbo-test-XXXXXX").string();
  // mkdtemp fills in the Xs in place, so the string must be writable; without a directory the test
  // cannot go on, so it aborts.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Removal errors are discarded so the destructor never throws.
  std::filesystem::remove_all(m_path, ignored);
}

Text TempDir::text() const { return platform::fromUtf8(m_path); }

Text TempDir::fileText(const Text& name) const { return text() + "/" + name; }

void TempDir::write(const Text& name, const std::string& content) const {
  std::ofstream out(file(platform::toUtf8(name)), std::ios::binary);
  out << content;
}

std::string TempDir::read(const Text& name) const {
  std::ifstream in(file(platform::toUtf8(name)), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace quellbo::test
