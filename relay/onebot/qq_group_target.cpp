#include "relay/onebot/qq_group_target.h"

#include <string>

namespace quellbo::relay {

Text QqGroupTarget::id() const { return "QQ:" + std::to_string(m_groupId); }

void QqGroupTarget::post(const DealPost& deal, std::function<void(Delivery)> done) {
  m_client.sendGroupMessage(m_groupId, deal.text, [done = std::move(done)](const SendResult& result) {
    switch (result.status) {
      case SendStatus::Sent:
        done({.status = DeliveryStatus::Delivered, .detail = {}});
        return;
      case SendStatus::Unconfirmed:
        done({.status = DeliveryStatus::Unconfirmed, .detail = result.detail});
        return;
      case SendStatus::Failed:
        done({.status = DeliveryStatus::Unavailable, .detail = result.detail});
        return;
    }
  });
}

}  // namespace quellbo::relay
