#pragma once

#include <curl/curl.h>

namespace quellbo::net {

// A new socket for libcurl to connect, as libcurl would open it, not handed
// on to child processes; CURL_SOCKET_BAD when the system gives none.
curl_socket_t openSocket(int family, int type, int protocol);

}  // namespace quellbo::net
