#include "relay/chat_window_target.h"

#include "relay/chat_delivery.h"

namespace quellbo::relay {

void ChatWindowTarget::post(const Text& text, std::function<void(Delivery)> done) {
  if (deliverToChat(text, m_title) == 0) {
    done({.status = DeliveryStatus::Unavailable, .detail = "找不到窗口“" + m_title + "”"});
    return;
  }
  done({.status = DeliveryStatus::Delivered, .detail = {}});
}

}  // namespace quellbo::relay
