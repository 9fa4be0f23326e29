#include "tests/support/standin_server.h"

#include <algorithm>

#include "tests/support/child_process.h"
#include "tests/support/standin_process.h"

namespace quellbo::test {

StandinServer::StandinServer(const std::vector<std::string>& extraArgs) {
  m_tls = std::find(extraArgs.begin(), extraArgs.end(), "--cert") != extraArgs.end();
  StandinProcess standin = startStandin("standin_server.py", extraArgs);
  m_process = std::move(standin.process);
  m_port = standin.port;
}

StandinServer::~StandinServer() = default;

std::string StandinServer::baseUrl() const {
  return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

std::string StandinServer::requestsJson() const { return fetchLocal(baseUrl() + "/_standin/requests"); }

void StandinServer::setUpdateDocument(const std::string& body) const {
  fetchLocal(baseUrl() + "/_standin/update", "PUT", body);
}

}  // namespace quellbo::test
