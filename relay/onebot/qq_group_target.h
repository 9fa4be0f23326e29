#pragma once

#include <cstdint>

#include "relay/onebot/onebot_client.h"
#include "relay/target.h"

namespace quellbo::relay {

// A QQ group, posted to through the bot; unavailable while the bot is
// disconnected or its QQ offline, refused when the bot answers with a
// failure, unconfirmed when it does not answer in time (and then told once
// more if the answer comes late).
class QqGroupTarget : public Target {
 public:
  // The client must outlive the target.
  QqGroupTarget(OneBotClient& client, std::int64_t groupId) : m_client(client), m_groupId(groupId) {}

  Text id() const override;
  void post(const DealPost& deal, std::function<void(Delivery)> done) override;

 private:
  OneBotClient& m_client;
  std::int64_t m_groupId;
};

}  // namespace quellbo::relay
