#include <windows.h>

#include <string>

#include "platform/shared_library.h"
#include "platform/win32/native_name_win32.h"

namespace quellbo::platform {

Text moduleFileName(const Text& name) { return name + ".dll"; }

// As MinGW builds name them: libcurl-4.dll, libsqlite3-0.dll.
SharedLibrary::SharedLibrary(LibraryName library)
    : SharedLibrary(("lib" + Text(library.name) + "-" + std::to_string(library.version) + ".dll").c_str()) {}

SharedLibrary::SharedLibrary(const char* fileName) : m_fileName(fileName) {
  m_handle = LoadLibraryW(nativeName(m_fileName).c_str());
  if (m_handle == nullptr) m_error = "cannot load " + m_fileName + ": error " + std::to_string(GetLastError());
}

void* SharedLibrary::address(const char* name) {
  if (m_handle == nullptr) return nullptr;
  void* found = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name));
  if (found == nullptr && m_error.empty()) m_error = m_fileName + " lacks " + name;
  return found;
}

}  // namespace quellbo::platform
