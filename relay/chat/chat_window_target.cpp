#include "relay/chat/chat_window_target.h"

#include "relay/chat/chat_delivery.h"

namespace quellbo::relay {

// Anything short of a sent paste leaves the deal owed, to be tried again. A
// picture left out does not: the rest went out, and the detail says so.
void ChatWindowTarget::post(const DealPost& deal, std::function<void(Delivery)> done) {
  const ChatDeliveryResult result =
      deliverToChat(m_desktop ? m_desktop() : nullptr, m_clipboard, deal.text, m_title, deal.pictures);
  switch (result) {
    case ChatDeliveryResult::Delivered:
      done({.status = DeliveryStatus::Delivered, .detail = {}});
      return;
    case ChatDeliveryResult::DeliveredSkippingPictures:
      done({.status = DeliveryStatus::Delivered, .detail = kPicturesLeftOut});
      return;
    default:
      done({.status = DeliveryStatus::Unavailable, .detail = chatDeliveryWords(result, m_title)});
      return;
  }
}

}  // namespace quellbo::relay
