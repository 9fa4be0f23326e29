#include "relay/onebot/qq_group_target.h"

#include <string>
#include <vector>

#include "convert/request_signing.h"

namespace quellbo::relay {

Text QqGroupTarget::id() const { return "QQ:" + std::to_string(m_groupId); }

void QqGroupTarget::post(const DealPost& deal, std::function<void(Delivery)> done) {
  // Sent as the bytes themselves: the bot may run on another machine.
  std::vector<std::string> imageFiles;
  for (const Picture& picture : deal.pictures) {
    auto encoded = convert::base64Encoded(picture.bytes);
    if (!encoded) {
      done({.status = DeliveryStatus::Unavailable, .detail = "图片无法编码：" + convert::digestError()});
      return;
    }
    imageFiles.push_back("base64://" + *encoded);
  }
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
    }
  };
  m_client.sendGroupMessage(m_groupId, deal.text, std::move(answered), imageFiles);
}

}  // namespace quellbo::relay
