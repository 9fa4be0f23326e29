#pragma once

#include <initializer_list>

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
  // One entry of a table of functions: the function's name and the pointer
  // that takes its address, typed as the caller declared it.
  class Symbol {
   public:
    template <typename Function>
    Symbol(const char* name, Function& slot) : m_name(name), m_slot(&slot), m_assign(&assign<Function>) {}

   private:
    friend class SharedLibrary;
    template <typename Function>
    static void assign(void* slot, void* address) {
      *static_cast<Function*>(slot) = reinterpret_cast<Function>(address);
    }

    const char* m_name;
    void* m_slot;
    void (*m_assign)(void* slot, void* address);
  };

  explicit SharedLibrary(LibraryName library);
  // fileName as the dynamic linker looks it up, "libsqlite3.so.0" say.
  explicit SharedLibrary(const char* fileName);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Fills every entry, or none: a half-filled table is never used. False
  // when the library or a function is missing; error() then names it.
  bool findAll(std::initializer_list<Symbol> symbols);

  // Sets function to the address of name, as findAll does for one entry.
  template <typename Function>
  bool find(const char* name, Function& function) {
    return findAll({{name, function}});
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
