#include "tests/support/onebot_standin.h"

#include <cctype>
#include <cstdio>

#include "tests/support/child_process.h"
#include "tests/support/standin_process.h"

namespace quellbo::test {

namespace {

std::string percentEncoded(const std::string& text) {
  std::string encoded;
  for (const unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += static_cast<char>(c);
      continue;
    }
    char escape[4];
    std::snprintf(escape, sizeof escape, "%%%02X", c);
    encoded += escape;
  }
  return encoded;
}

int number(const std::string& answer) {
  int n = -1;
  return std::sscanf(answer.c_str(), "%d", &n) == 1 ? n : -1;
}

}  // namespace

OneBotStandin::OneBotStandin(const OneBotStandinOptions& options) {
  std::vector<std::string> args;
  if (!options.token.empty()) args.insert(args.end(), {"--token", options.token});
  if (!options.eventsFile.empty()) args.insert(args.end(), {"--events", options.eventsFile});
  if (options.dealEverySeconds > 0) args.insert(args.end(), {"--deal-every", std::to_string(options.dealEverySeconds)});
  StandinProcess standin = startStandin("onebot_standin.py", args);
  m_process = std::move(standin.process);
  m_port = standin.port;
}

OneBotStandin::~OneBotStandin() = default;

std::string OneBotStandin::url() const { return "ws://127.0.0.1:" + std::to_string(m_port); }

std::string OneBotStandin::control(const std::string& pathAndQuery) const {
  return fetchLocal("http://127.0.0.1:" + std::to_string(m_port) + "/_standin/" + pathAndQuery);
}

int OneBotStandin::push(const std::string& event) const {
  return number(control("push?event=" + percentEncoded(event)));
}

namespace {

std::string hexOf(const std::string& bytes) {
  std::string hex;
  for (const unsigned char c : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  return hex;
}

}  // namespace

int OneBotStandin::pushTextBytes(const std::string& bytes) const {
  return number(control("push_bytes?hex=" + hexOf(bytes)));
}

int OneBotStandin::pushBinary(const std::string& bytes) const {
  return number(control("push_bytes?binary=1&hex=" + hexOf(bytes)));
}

void OneBotStandin::dropConnections() const { control("drop"); }

void OneBotStandin::setAnswer(BotAnswer answer, int delayMs) const {
  const char* mode = answer == BotAnswer::Ok       ? "ok"
                     : answer == BotAnswer::Failed ? "failed"
                     : answer == BotAnswer::Async  ? "async"
                                                   : "silent";
  control(std::string("answer?mode=") + mode + "&delay_ms=" + std::to_string(delayMs));
}

int OneBotStandin::loginQueries() const { return number(control("logins")); }

int OneBotStandin::clients() const { return number(control("clients")); }

std::string OneBotStandin::actionsJson() const { return control("actions"); }

int OneBotStandin::pushDeal(const DealWithPictures& deal) const {
  std::string names;
  for (const std::string& name : deal.pictures) names += (names.empty() ? "" : ",") + name;
  return number(control("push_deal?text=" + percentEncoded(deal.text) + "&pictures=" + percentEncoded(names) +
                        "&form=" + (deal.form == MessageForm::CqString ? "string" : "array") +
                        "&group=" + std::to_string(deal.group) + "&user=" + std::to_string(deal.user)));
}

std::string OneBotStandin::pictureUrl(const std::string& name) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + "/pictures/" + name + "?appid=1407&rkey=CAQSKAB6";
}

std::string OneBotStandin::pictureBytes(const std::string& name) const {
  // A JSON string of hex digits.
  const std::string answer = control("picture?name=" + percentEncoded(name));
  std::string bytes;
  for (std::size_t i = 1; i + 2 < answer.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(answer.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

int OneBotStandin::pictureFetches(const std::string& name) const {
  // {"name": n, ...}
  const std::string answer = control("picture_fetches");
  const std::string key = "\"" + name + "\": ";
  const std::size_t at = answer.find(key);
  return at == std::string::npos ? 0 : number(answer.substr(at + key.size()));
}

void OneBotStandin::releasePictures() const { control("release_pictures"); }

}  // namespace quellbo::test
