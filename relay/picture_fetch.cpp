#include "relay/picture_fetch.h"

#include <array>

#include "net/http_read.h"
#include "platform/encodings.h"

namespace quellbo::relay {

namespace {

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
      return "超过" + platform::toText(static_cast<long long>(kMaxPictureBytes >> 20)) + "MB";
    case net::TransferError::Abandoned:
      return "已取消";
    case net::TransferError::CaFile:
      return "CA证书文件无法读取";
    case net::TransferError::Redirects:
      return "重定向过多";
  }
  return {};
}

}  // namespace

bool isPictureFile(std::string_view bytes) {
  constexpr std::array<std::string_view, 4> kStarts = {"\x89PNG\r\n\x1a\n", "\xFF\xD8\xFF", "GIF87a", "GIF89a"};
  for (const std::string_view start : kStarts) {
    if (bytes.starts_with(start)) return true;
  }
  return bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
}

FetchedPicture fetchPicture(const std::string& url, const net::KeepGoing& keepGoing) {
  const net::HttpAnswer answer =
      net::httpGet(platform::fromUtf8(url), keepGoing, nullptr, {.maxBodyBytes = kMaxPictureBytes});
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
  if (!isPictureFile(bytes)) {
    picture.failure = "不是图片";
    return picture;
  }
  picture.fetched = true;
  picture.bytes = std::move(bytes);
  return picture;
}

std::vector<FetchedPicture> fetchPictures(const std::vector<std::string>& urls, const PictureFetchOptions& /*options*/,
                                          const net::KeepGoing& keepGoing) {
  // One after another for now; the options are not applied yet.
  std::vector<FetchedPicture> pictures;
  for (const std::string& url : urls) pictures.push_back(fetchPicture(url, keepGoing));
  return pictures;
}

}  // namespace quellbo::relay
