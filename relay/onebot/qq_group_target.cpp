#include "relay/onebot/qq_group_target.h"

#include <string>
#include <string_view>
#include <vector>

namespace quellbo::relay {

Text QqGroupTarget::id() const { return "QQ:" + std::to_string(m_groupId); }

void QqGroupTarget::post(const DealPost& deal, std::function<void(Delivery)> done) {
  // Sent as the bytes themselves: the bot may run on another machine.
  std::vector<std::string_view> pictures;
  for (const Picture& picture : deal.pictures) pictures.push_back(picture.bytes);
  auto answered = [done = std::move(done)](const SendResult& result) {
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
      case SendStatus::Refused:
        done({.status = DeliveryStatus::Refused, .detail = result.detail});
        return;
    }
  };
  m_client.sendGroupMessage(m_groupId, deal.text, std::move(answered), pictures);
}

}  // namespace quellbo::relay
