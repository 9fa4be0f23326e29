#include "app/update_check.h"

#include "app/remote_addresses.h"
#include "data/json_document.h"
#include "net/http_read.h"
#include "platform/encodings.h"
#include "platform/services.h"

namespace quellbo::app {

using namespace platform;

namespace {

// The document comes over plain HTTP, so its address may only lead to a web
// page, never to a local file or another handler.
bool isWebAddress(const Text& address) {
  return compareText(leftText(address, 7), "http://", false) == 0 ||
         compareText(leftText(address, 8), "https://", false) == 0;
}

void compareWithLatest(const Text& server, const Text& current) {
  data::JsonDocument document;
  const Bytes body = net::httpReadFile(server + "/gx.html");
  document.parse(platform::utf8ToGbk(toBytes(toText(body))));
  const Text latest = document.getText("edition");
  const Text address = document.getText("address");
  if (toNumber(latest) - toNumber(current) <= 0.0000001) return;
  showMessage(kUpdateMessage);
  if (isWebAddress(address)) openUrl(address);
  closeWindow(Form::Main);
}

}  // namespace

void checkForUpdate() {
  const Text server = remoteAddresses().updateServer;
  if (server.empty()) return;
  // The form's own version, read before the stored boxes are restored.
  const Text current = readControlText(Form::Main, "编辑框14");
  // The server may be slow to answer, so the window shows first.
  services().startTimer(0, [server, current] { compareWithLatest(server, current); });
}

}  // namespace quellbo::app
