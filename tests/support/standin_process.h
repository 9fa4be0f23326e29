#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace quellbo::test {

// A stand-in script of tools/ running under Debian's python, and the port it
// printed as "listening on PORT" (0 when it did not start).
struct StandinProcess {
  std::unique_ptr<ChildProcess> process;
  int port = 0;
};

StandinProcess startStandin(const std::string& script, const std::vector<std::string>& args);

// The body a local stand-in answers; "" when it does not answer.
std::string fetchLocal(const std::string& url, const char* method = "GET", const std::string& body = "");

}  // namespace quellbo::test
