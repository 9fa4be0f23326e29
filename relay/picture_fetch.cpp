#include "relay/picture_fetch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "net/http_read.h"
#include "platform/encodings.h"

namespace quellbo::relay {

namespace {

using Clock = std::chrono::steady_clock;

Text sizeWords(std::size_t bytes) {
  if (bytes % (1u << 20) == 0) return platform::toText(static_cast<long long>(bytes >> 20)) + "MB";
  return platform::toText(static_cast<long long>(bytes)) + "字节";
}

Text failureWords(net::TransferError error) {
  switch (error) {
    case net::TransferError::None:
      return {};
    case net::TransferError::BadAddress:
      return "地址无效";
    case net::TransferError::CannotConnect:
      return "无法连接";
    case net::TransferError::TimedOut:
      return "超时";
    case net::TransferError::Certificate:
      return "证书不受信任";
    case net::TransferError::ConnectionLost:
      return "连接中断";
    case net::TransferError::TooLarge:
      return "超过" + sizeWords(kMaxPictureBytes);
    case net::TransferError::Abandoned:
      return "已取消";
    case net::TransferError::CaFile:
      return "CA证书文件无法读取";
    case net::TransferError::Redirects:
      return "重定向过多";
    case net::TransferError::PrivateAddress:
      return "内网地址，已拒绝";
  }
  return {};
}

FetchedPicture pictureOf(net::HttpAnswer answer) {
  FetchedPicture picture;
  if (answer.error != net::TransferError::None) {
    picture.failure = failureWords(answer.error);
    return picture;
  }
  if (answer.status < 200 || answer.status >= 300) {
    picture.failure = "HTTP " + platform::toText(static_cast<long long>(answer.status));
    return picture;
  }
  std::string bytes(answer.body.begin(), answer.body.end());
  answer.body = {};
  if (!isPictureFile(bytes)) {
    picture.failure = "不是图片";
    return picture;
  }
  picture.fetched = true;
  picture.bytes = std::move(bytes);
  return picture;
}

// The fetches of one deal: workers take the addresses in order, and each
// picture is judged against the deal's total as soon as all before it are.
class DealFetch {
 public:
  DealFetch(const std::vector<std::string>& urls, const PictureFetchOptions& options)
      : m_urls(urls),
        m_options(options),
        m_deadline(Clock::now() + std::chrono::milliseconds(options.totalTimeoutMs)),
        m_pictures(urls.size()),
        m_done(urls.size(), false) {}

  // Fetches until every address has its result. onCaller: this is the
  // calling thread, which alone may ask keepGoing.
  void work(const net::KeepGoing& keepGoing, bool onCaller) {
    for (;;) {
      std::size_t index = 0;
      {
        const std::lock_guard lock(m_mutex);
        if (m_next == m_urls.size()) break;
        index = m_next++;
      }
      FetchedPicture picture = fetch(m_urls[index], keepGoing, onCaller);
      const std::lock_guard lock(m_mutex);
      m_pictures[index] = std::move(picture);
      m_done[index] = true;
      settle();
    }
    const std::lock_guard lock(m_mutex);
    --m_working;
    m_changed.notify_all();
  }

  void addWorker() {
    const std::lock_guard lock(m_mutex);
    ++m_working;
  }

  // On the calling thread while the workers run: asks keepGoing now and
  // then, and returns once they are done.
  void watch(const net::KeepGoing& keepGoing) {
    std::unique_lock lock(m_mutex);
    while (m_working > 0) {
      m_changed.wait_for(lock, std::chrono::milliseconds(net::kKeepGoingIntervalMs));
      if (keepGoing && !m_stopped) {
        lock.unlock();
        if (!keepGoing()) m_stopped = true;
        lock.lock();
      }
    }
  }

  std::vector<FetchedPicture> take() { return std::move(m_pictures); }

 private:
  FetchedPicture fetch(const std::string& url, const net::KeepGoing& keepGoing, bool onCaller) {
    const auto goOn = [&] {
      if (onCaller && keepGoing && !m_stopped && !keepGoing()) m_stopped = true;
      return !m_stopped && Clock::now() < m_deadline;
    };
    if (!goOn()) return ended();
    net::HttpAnswer answer = net::httpGet(platform::fromUtf8(url), goOn, nullptr,
                                          {.maxBodyBytes = kMaxPictureBytes,
                                           .connectTimeoutMs = m_options.connectTimeoutMs,
                                           // The deal's deadline ends it instead.
                                           .totalTimeoutMs = 0,
                                           .publicAddressesOnly = !m_options.allowPrivateHosts});
    if (answer.error == net::TransferError::Abandoned) return ended();
    return pictureOf(std::move(answer));
  }

  // Not fetched because the caller gave up or the deal's time ran out.
  FetchedPicture ended() const {
    return {.fetched = false,
            .bytes = {},
            .failure = m_stopped ? failureWords(net::TransferError::Abandoned)
                                 : "超时（图片共限" + platform::toText(m_options.totalTimeoutMs / 1000) + "秒）"};
  }

  // Under the lock: the pictures whose predecessors are all in count
  // against the total, in order.
  void settle() {
    while (m_settled < m_pictures.size() && m_done[m_settled]) {
      FetchedPicture& picture = m_pictures[m_settled++];
      if (!picture.fetched) continue;
      if (m_keptBytes + picture.bytes.size() > m_options.maxTotalBytes) {
        picture = {.fetched = false, .bytes = {}, .failure = "图片合计超过" + sizeWords(m_options.maxTotalBytes)};
        continue;
      }
      m_keptBytes += picture.bytes.size();
    }
  }

  const std::vector<std::string>& m_urls;
  const PictureFetchOptions& m_options;
  const Clock::time_point m_deadline;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<FetchedPicture> m_pictures;
  std::vector<bool> m_done;
  std::size_t m_next = 0;
  std::size_t m_settled = 0;
  std::size_t m_keptBytes = 0;
  int m_working = 0;
  std::atomic<bool> m_stopped = false;
};

}  // namespace

bool isPictureFile(std::string_view bytes) {
  constexpr std::array<std::string_view, 4> kStarts = {"\x89PNG\r\n\x1a\n", "\xFF\xD8\xFF", "GIF87a", "GIF89a"};
  for (const std::string_view start : kStarts) {
    if (bytes.starts_with(start)) return true;
  }
  return bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
}

std::vector<FetchedPicture> fetchPictures(const std::vector<std::string>& urls, const PictureFetchOptions& options,
                                          const net::KeepGoing& keepGoing) {
  DealFetch fetch(urls, options);
  const std::size_t workers = std::min<std::size_t>(urls.size(), static_cast<std::size_t>(std::max(options.atOnce, 1)));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < workers; ++i) {
    fetch.addWorker();
    try {
      threads.emplace_back([&fetch, &keepGoing] { fetch.work(keepGoing, false); });
    } catch (const std::system_error&) {
      // No more threads: the calling thread does the rest.
      fetch.work(keepGoing, true);
      break;
    }
  }
  fetch.watch(keepGoing);
  for (std::thread& thread : threads) thread.join();
  return fetch.take();
}

}  // namespace quellbo::relay
