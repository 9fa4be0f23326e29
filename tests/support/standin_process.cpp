#include "tests/support/standin_process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "net/curl_easy.h"

namespace quellbo::test {

namespace {

// Reads the first line the child prints, waiting at most timeoutMs.
std::string readLine(int fd, int timeoutMs) {
  std::string line;
  pollfd p{fd, POLLIN, 0};
  while (line.find('\n') == std::string::npos) {
    if (poll(&p, 1, timeoutMs) <= 0) break;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  return line;
}

}  // namespace

StandinProcess startStandin(const std::string& script, const std::vector<std::string>& args) {
  StandinProcess standin;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return standin;
  std::vector<std::string> command = {"/usr/bin/python3", QUELLBO_SOURCE_DIR "/tools/" + script, "--port", "0"};
  command.insert(command.end(), args.begin(), args.end());
  standin.process = std::make_unique<ChildProcess>(command, "", -1, false, out[1]);
  close(out[1]);
  const std::string line = readLine(out[0], 10000);
  close(out[0]);
  if (std::sscanf(line.c_str(), "listening on %d", &standin.port) != 1) standin.port = 0;
  return standin;
}

std::string fetchLocal(const std::string& url, const char* method, const std::string& body) {
  net::CurlEasy curl;
  std::string answer;
  curl.set(CURLOPT_URL, url.c_str());
  curl.set(CURLOPT_SSL_VERIFYPEER, 0L);
  curl.set(CURLOPT_SSL_VERIFYHOST, 0L);
  curl.set(CURLOPT_TIMEOUT_MS, 5000L);
  curl.set(CURLOPT_CUSTOMREQUEST, method);
  if (!body.empty() || std::strcmp(method, "PUT") == 0) {
    curl.set(CURLOPT_POSTFIELDS, body.c_str());
    curl.set(CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl.collectBody(answer, 1u << 26);
  curl.perform();
  return answer;
}

}  // namespace quellbo::test
