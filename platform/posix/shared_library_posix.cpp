#include "platform/shared_library.h"

#include <dlfcn.h>

#include <string>

namespace quellbo::platform {

SharedLibrary::SharedLibrary(LibraryName library)
    : SharedLibrary(("lib" + Text(library.name) + ".so." + std::to_string(library.version)).c_str()) {}

SharedLibrary::SharedLibrary(const char* fileName) : m_fileName(fileName) {
  // Local, so that its symbols never stand in for another library's.
  m_handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (m_handle == nullptr) m_error = "cannot load " + m_fileName + ": " + dlerror();
}

void* SharedLibrary::address(const char* name) {
  if (m_handle == nullptr) return nullptr;
  void* found = dlsym(m_handle, name);
  if (found == nullptr && m_error.empty()) m_error = m_fileName + " lacks " + name;
  return found;
}

}  // namespace quellbo::platform
