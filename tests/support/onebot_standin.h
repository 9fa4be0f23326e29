#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quellbo::test {

class ChildProcess;

struct OneBotStandinOptions {
  std::string token;       // "" accepts every client
  std::string eventsFile;  // JSON list of events sent to each new connection
  int dealEverySeconds = 0;
};

// How the stand-in bot answers send_group_msg: ok, failed (retcode 1200),
// async (retcode 1, taken) or not at all. get_login_info is always answered.
enum class BotAnswer { Ok, Failed, Async, Silent };

// The account the stand-in bot is logged in as: the self_id of its events
// and what get_login_info answers.
inline constexpr std::int64_t kStandinBotAccount = 2854196310;

// How a pushed deal's message is written.
enum class MessageForm { Array, CqString };

// A group deal with pictures, as the stand-in bot pushes it: an image of
// each named picture (see the stand-in's list: product.png, product.jpg,
// once.png, missing.jpg, huge.jpg, page.jpg, held.png), then the text.
struct DealWithPictures {
  std::string text;  // UTF-8
  std::vector<std::string> pictures;
  MessageForm form = MessageForm::Array;
  std::int64_t group = 123456;
  std::int64_t user = 10001;
};

// Runs tools/onebot_standin.py, a QQ bot's WebSocket server on 127.0.0.1, for
// as long as the object lives.
class OneBotStandin {
 public:
  explicit OneBotStandin(const OneBotStandinOptions& options = {});
  ~OneBotStandin();
  OneBotStandin(const OneBotStandin&) = delete;
  OneBotStandin& operator=(const OneBotStandin&) = delete;

  bool running() const { return m_port > 0; }
  int port() const { return m_port; }
  // "ws://127.0.0.1:PORT"
  std::string url() const;

  // Sends an event (UTF-8 JSON) to every connection; how many got it.
  int push(const std::string& event) const;
  // Sends the bytes as one text frame without checking that they are UTF-8.
  int pushTextBytes(const std::string& bytes) const;
  // Sends the bytes as one binary frame.
  int pushBinary(const std::string& bytes) const;
  // Closes every connection.
  void dropConnections() const;
  // Answers from now on as told, each delayMs after its action came.
  void setAnswer(BotAnswer answer, int delayMs = 0) const;
  // How often get_login_info was asked.
  int loginQueries() const;
  int clients() const;
  // Every action received so far but get_login_info, as a JSON list.
  std::string actionsJson() const;

  // Sends the deal; how many connections got it.
  int pushDeal(const DealWithPictures& deal) const;
  // The address the stand-in serves a picture at, as its deals carry it.
  std::string pictureUrl(const std::string& name) const;
  // The bytes a picture is served with.
  std::string pictureBytes(const std::string& name) const;
  // How often the picture was fetched.
  int pictureFetches(const std::string& name) const;
  // held.png, held until now, is answered.
  void releasePictures() const;

 private:
  std::string control(const std::string& pathAndQuery) const;

  std::unique_ptr<ChildProcess> m_process;
  int m_port = 0;
};

}  // namespace quellbo::test
