#include "relay/chat/chat_window_target.h"

#include "relay/chat/chat_delivery.h"

namespace quellbo::relay {

// Anything short of a sent paste leaves the deal owed, to be tried again.
void ChatWindowTarget::post(const DealPost& deal, std::function<void(Delivery)> done) {
  const ChatDeliveryResult result = deliverToChat(m_desktop ? m_desktop() : nullptr, deal.text, m_title);
  if (result != ChatDeliveryResult::Delivered) {
    done({.status = DeliveryStatus::Unavailable, .detail = chatDeliveryWords(result, m_title)});
    return;
  }
  done({.status = DeliveryStatus::Delivered, .detail = {}});
}

}  // namespace quellbo::relay
