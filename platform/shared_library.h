#pragma once

#include "platform/text.h"

namespace quellbo::platform {

// A shared library opened when first needed rather than linked, so that a
// start that never needs it does not pay for loading it. Once opened it stays
// loaded to the end: what it handed out may live as long as the program.
// A library by its name and ABI version, {"sqlite3", 0} say; each system's
// file opens it under its own naming rule (libsqlite3.so.0 on Linux,
// libsqlite3-0.dll on Windows).
struct LibraryName {
  const char* name;
  int version;
};

// The file of a module of this program's own, named without the system's
// suffix: "quellbo-bot" is quellbo-bot.so on Linux, quellbo-bot.dll on Windows.
Text moduleFileName(const Text& name);

class SharedLibrary {
 public:
  explicit SharedLibrary(LibraryName library);
  // fileName as the dynamic linker looks it up, "libsqlite3.so.0" say.
  explicit SharedLibrary(const char* fileName);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Sets function to the address of name. False when the library or the
  // function is missing; error() then says which.
  template <typename Function>
  bool find(const char* name, Function& function) {
    function = reinterpret_cast<Function>(address(name));
    return function != nullptr;
  }

  // Why the library or a function could not be had, in one line; "" while
  // all is well.
  const Text& error() const { return m_error; }

 private:
  void* address(const char* name);

  Text m_fileName;
  void* m_handle = nullptr;
  Text m_error;
};

}  // namespace quellbo::platform
