#include <winsock2.h>

#include "net/open_socket.h"

namespace quellbo::net {

curl_socket_t openSocket(int family, int type, int protocol) {
  // Not inherited, as libcurl's own sockets.
  return ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

}  // namespace quellbo::net
