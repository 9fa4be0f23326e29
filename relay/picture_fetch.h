#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "net/keep_going.h"
#include "platform/text.h"

namespace quellbo::relay {

// A deal brings at most this many pictures; the rest are left out.
inline constexpr std::size_t kMaxPicturesPerDeal = 9;
inline constexpr std::size_t kMaxPictureBytes = 10u << 20;

struct FetchedPicture {
  bool fetched = false;
  std::string bytes;  // fetched: a PNG, JPEG, GIF or WebP file
  Text failure;       // otherwise why, in words for the relay log
};

struct PictureFetchOptions {
  // Loopback, private, link-local and unique-local addresses are refused
  // unless allowed (a bot that serves pictures from its own machine).
  bool allowPrivateHosts = false;
  int connectTimeoutMs = 5'000;
  // For all of a deal's pictures together; what is not in by then is missing.
  int totalTimeoutMs = 20'000;
  // A deal's pictures together; one that would pass it is left out.
  std::size_t maxTotalBytes = 30u << 20;
  // How many are fetched at once.
  int atOnce = 4;
};

// Downloads a deal's pictures, several at once; one result per address, in
// order. A picture that would take the deal past maxTotalBytes is left out,
// judged in order, so a smaller one after it may still come. keepGoing is
// asked on the calling thread only. Blocks: run it on a worker.
std::vector<FetchedPicture> fetchPictures(const std::vector<std::string>& urls, const PictureFetchOptions& options = {},
                                          const net::KeepGoing& keepGoing = {});

// Whether the bytes begin as a PNG, JPEG, GIF or WebP file does.
bool isPictureFile(std::string_view bytes);

}  // namespace quellbo::relay
