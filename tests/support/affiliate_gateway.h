#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/conversion.h"

namespace quellbo::test {

class ChildProcess;

// The made-up accounts the stand-in accepts (listed at the top of the
// script), with the three gateways at these base addresses.
convert::AffiliateAccounts demoAccounts(const std::string& taobao, const std::string& jd, const std::string& pdd);

// Runs tools/affiliate_gateway.py, the stand-in of the Taobao, JD and PDD
// open-platform gateways, on 127.0.0.1 for as long as the object lives.
class AffiliateGateway {
 public:
  // extraArgs go to the script ("--cert", path, "--key", path, "--delay-ms", n).
  explicit AffiliateGateway(const std::vector<std::string>& extraArgs = {});
  ~AffiliateGateway();
  AffiliateGateway(const AffiliateGateway&) = delete;
  AffiliateGateway& operator=(const AffiliateGateway&) = delete;

  bool running() const { return m_port > 0; }
  int port() const { return m_port; }
  // "http://127.0.0.1:PORT" (https with a certificate).
  std::string baseUrl() const;
  // Every API request seen so far, as the JSON the gateway keeps.
  std::string requestsJson() const;
  // How many connections carried an API request; -1 when it did not say.
  int connections() const;
  // The most API requests it was answering at one time.
  int mostAtOnce() const;
  // The made-up accounts, every gateway at this stand-in.
  convert::AffiliateAccounts accounts() const { return demoAccounts(baseUrl(), baseUrl(), baseUrl()); }

 private:
  std::unique_ptr<ChildProcess> m_process;
  int m_port = 0;
  bool m_tls = false;
};

}  // namespace quellbo::test
