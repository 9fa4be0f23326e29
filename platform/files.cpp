#include "platform/files.h"

namespace quellbo::platform {

Text readFileText(const Text& path) {
  std::string content;
  if (!readFileBytes(path, content)) return {};
  const auto end = content.find_first_of(std::string("\0\x1A", 2));
  if (end != std::string::npos) content.resize(end);
  return content;
}

}  // namespace quellbo::platform
