#include "app/update_check.h"

#include "app/box_names.h"
#include "app/helpers.h"
#include "app/remote_addresses.h"
#include "data/json_document.h"
#include "net/http_read.h"
#include "platform/encodings.h"
#include "platform/files.h"
#include "platform/helper_process.h"
#include "platform/services.h"

namespace quellbo::app {

using namespace platform;

namespace {

constexpr std::string_view kLinePrefix = "latest\t";

// The document comes over plain HTTP, so its address may only lead to a web
// page, never to a local file or another handler.
bool isWebAddress(const Text& address) {
  return compareText(leftText(address, 7), "http://", false) == 0 ||
         compareText(leftText(address, 8), "https://", false) == 0;
}

// A field of the line: no tab or line break of the server's can split it.
Text oneField(Text text) {
  for (auto& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return text;
}

void compareWithLatest(const LatestEdition& latest, const Text& current) {
  if (toNumber(latest.edition) - toNumber(current) <= 0.0000001) return;
  showMessage(kUpdateMessage);
  if (isWebAddress(latest.address)) openUrl(latest.address);
  closeWindow(Form::Main);
}

}  // namespace

LatestEdition readLatestEdition(const Text& server) {
  data::JsonDocument document;
  const Bytes body = net::httpReadFile(server + "/gx.html");
  document.parse(platform::utf8ToGbk(toBytes(toText(body))));
  return {.edition = document.getText("edition"), .address = document.getText("address")};
}

std::string formatLatestLine(const LatestEdition& latest) {
  return std::string(kLinePrefix) + oneField(latest.edition) + "\t" + oneField(latest.address);
}

std::optional<LatestEdition> parseLatestLine(std::string_view line) {
  if (line.substr(0, kLinePrefix.size()) != kLinePrefix) return std::nullopt;
  line.remove_prefix(kLinePrefix.size());
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos) return std::nullopt;
  return LatestEdition{.edition = Text(line.substr(0, tab)), .address = Text(line.substr(tab + 1))};
}

void checkForUpdate() {
  const Text server = remoteAddresses().updateServer;
  if (server.empty()) return;
  // The form's own version, read before the stored boxes are restored.
  const Text current = readControlText(Form::Main, kVersionBox);
  // The server may be slow to answer, so the window shows first; and the
  // HTTP client's libraries are loaded by a child that soon ends, not here.
  services().startTimer(kUpdateCheckDelayMs, [server, current] {
    helperProcess(Helper::UpdateCheck)
        .start({.program = joinPath(runDirectory(), kMainProgram),
                .arguments = {kLatestEditionCommand, server},
                .owner = std::nullopt},
               {.line =
                    [current](const std::string& line) {
                      const auto latest = parseLatestLine(line);
                      if (!latest) return;
                      // The message waits for the user: not inside the child's output.
                      services().startTimer(0, [latest, current] { compareWithLatest(*latest, current); });
                    },
                .finished = nullptr});
  });
}

}  // namespace quellbo::app
