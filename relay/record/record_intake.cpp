#include "relay/record/record_intake.h"

#include "platform/files.h"

namespace quellbo::relay {

using namespace platform;

Text takeSenderMessage(const Text& fileText, const Text& senderNumber) {
  const TextList pieces = splitText(fileText, senderNumber + "】");
  return pieces.size() >= 2 ? pieces[1] : Text{};
}

TextList takeSenderMessages(const Text& fileText, const Text& senderNumber) {
  TextList pieces = splitText(fileText, senderNumber + "】");
  if (pieces.size() < 2) return {};
  pieces.erase(pieces.begin());
  return pieces;
}

bool isRecordFile(const Text& path) {
  if (!isRegularFile(path)) return false;
  const int slash = findTextReverse(path, "/");
  const Text name = slash == -1 ? path : midText(path, slash + 1, textLength(path));
  const Text head = "【群消息】【";
  const Text tail = "】.txt";
  return textLength(name) >= textLength(head) + textLength(tail) && leftText(name, textLength(head)) == head &&
         rightText(name, textLength(tail)) == tail;
}

}  // namespace quellbo::relay
