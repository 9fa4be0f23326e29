#include "tests/support/affiliate_gateway.h"

#include <algorithm>
#include <cstdlib>

#include "tests/support/child_process.h"
#include "tests/support/standin_process.h"

namespace quellbo::test {

convert::AffiliateAccounts demoAccounts(const std::string& taobao, const std::string& jd, const std::string& pdd) {
  convert::AffiliateAccounts a;
  a.taobao = {"demo-tb-appkey", "demo-tb-secret", "mm_111_222_333", convert::TaobaoOutput::Token};
  a.jd = {"demo-jd-appkey", "demo-jd-secret", "4000123456", "3000123456"};
  a.pdd = {"demo-pdd-client", "demo-pdd-secret", "1234567_89012345"};
  a.gateways = {taobao + "/router/rest", jd + "/routerjson", pdd + "/api/router"};
  return a;
}

AffiliateGateway::AffiliateGateway(const std::vector<std::string>& extraArgs) {
  m_tls = std::find(extraArgs.begin(), extraArgs.end(), "--cert") != extraArgs.end();
  StandinProcess standin = startStandin("affiliate_gateway.py", extraArgs);
  m_process = std::move(standin.process);
  m_port = standin.port;
}

AffiliateGateway::~AffiliateGateway() = default;

std::string AffiliateGateway::baseUrl() const {
  return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

std::string AffiliateGateway::requestsJson() const { return fetchLocal(baseUrl() + "/_gateway/requests"); }

int AffiliateGateway::connections() const {
  const std::string answer = fetchLocal(baseUrl() + "/_gateway/connections");
  const auto colon = answer.find(':');
  if (colon == std::string::npos) return -1;
  return std::atoi(answer.c_str() + colon + 1);
}

int AffiliateGateway::mostAtOnce() const {
  const std::string requests = requestsJson();
  const std::string field = "\"answering\":";
  int most = 0;
  for (auto at = requests.find(field); at != std::string::npos; at = requests.find(field, at + 1)) {
    most = std::max(most, std::atoi(requests.c_str() + at + field.size()));
  }
  return most;
}

}  // namespace quellbo::test
