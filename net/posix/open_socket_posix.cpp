#include <sys/socket.h>

#include "net/open_socket.h"

namespace quellbo::net {

curl_socket_t openSocket(int family, int type, int protocol) { return ::socket(family, type | SOCK_CLOEXEC, protocol); }

}  // namespace quellbo::net
