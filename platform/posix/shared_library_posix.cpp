#include <dlfcn.h>

#include <string>
#include <vector>

#include "platform/shared_library.h"

namespace quellbo::platform {

Text moduleFileName(const Text& name) { return name + ".so"; }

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

bool SharedLibrary::findAll(std::initializer_list<Symbol> symbols) {
  std::vector<void*> addresses;
  addresses.reserve(symbols.size());
  for (const Symbol& symbol : symbols) {
    void* found = address(symbol.m_name);
    if (found == nullptr) break;
    addresses.push_back(found);
  }
  const bool all = addresses.size() == symbols.size();
  auto next = addresses.begin();
  for (const Symbol& symbol : symbols) symbol.m_assign(symbol.m_slot, all ? *next++ : nullptr);
  return all;
}

}  // namespace quellbo::platform
