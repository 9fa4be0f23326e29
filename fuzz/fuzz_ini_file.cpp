// The settings file's reader and writer over any file text, section, key and
// value: no crash and no read past a buffer; a value read is a piece of the
// file or the default; a value the format can hold reads back as written.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "platform/files.h"
#include "platform/ini_file.h"

using namespace quellbo;

namespace {

const Text& settingsPath() {
  static const Text path = [] {
    char dir[] = "/tmp/fuzz_ini_file.XXXXXX";
    FUZZ_CHECK(mkdtemp(dir) != nullptr);
    return platform::joinPath(dir, "setsoft.ini");
  }();
  return path;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool hasAny(const Text& text, const char* bytes) { return text.find_first_of(bytes) != Text::npos; }

bool isTrimmed(const Text& text) { return text.empty() || (!isBlank(text.front()) && !isBlank(text.back())); }

// What one "key=value" line under a "[section]" header can carry unchanged:
// a name the header keeps whole, a key that ends before the first "=" and
// does not start like a comment or a header, a value that keeps its edges.
bool canHold(const Text& section, const Text& key, const Text& value) {
  if (hasAny(section, "]\r\n") || !isTrimmed(section)) return false;
  if (hasAny(key, "=\r\n") || !isTrimmed(key) || key.starts_with(";") || key.starts_with("[")) return false;
  if (hasAny(value, "\r\n") || !isTrimmed(value)) return false;
  return !(value.size() >= 2 && value.front() == '"' && value.back() == '"');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const Text section = input.ConsumeRandomLengthString(32);
  const Text key = input.ConsumeRandomLengthString(32);
  // Short enough for any read limit.
  const Text value = input.ConsumeRandomLengthString(4096);
  const Text fileText = input.ConsumeRemainingBytesAsString();
  const Text& path = settingsPath();
  FUZZ_CHECK(platform::writeFileAtomically(path, fileText, true));

  const Text fallback = "\x01unset";
  const Text read = platform::readIniValue(path, section, key, fallback);
  FUZZ_CHECK(read == fallback || fileText.find(read) != Text::npos);

  if (!canHold(section, key, value)) return 0;
  FUZZ_CHECK(platform::writeIniValue(path, section, key, value));
  FUZZ_CHECK(platform::readIniValue(path, section, key, fallback) == value);
  // Writing the same value again changes nothing in the file.
  std::string written;
  FUZZ_CHECK(platform::readFileBytes(path, written));
  FUZZ_CHECK(platform::writeIniValue(path, section, key, value));
  std::string rewritten;
  FUZZ_CHECK(platform::readFileBytes(path, rewritten));
  FUZZ_CHECK(rewritten == written);
  return 0;
}
