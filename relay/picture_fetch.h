#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// Downloads a picture from its address (UTF-8) with the usual HTTP
// time-outs and checks that its bytes are an image. Blocks: run it on a
// worker.
FetchedPicture fetchPicture(const std::string& url, const net::KeepGoing& keepGoing = {});

// Whether the bytes begin as a PNG, JPEG, GIF or WebP file does.
bool isPictureFile(std::string_view bytes);

}  // namespace quellbo::relay
