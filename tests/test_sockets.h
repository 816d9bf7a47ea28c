/* The loopback sockets of the test peers on POSIX systems and on Windows
 * (Winsock 2). C and C++. */
#ifndef KVO_TEST_SOCKETS_H
#define KVO_TEST_SOCKETS_H

#include <stddef.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
typedef SOCKET kvo_socket_t;
#define KVO_NO_SOCKET INVALID_SOCKET
#define kvo_poll WSAPoll
typedef WSAPOLLFD kvo_pollfd;
static inline int kvo_close_socket(kvo_socket_t s) { return closesocket(s); }
static inline long long kvo_send(kvo_socket_t s, const char* data, size_t size) {
  return send(s, data, size > 0x7fffffff ? 0x7fffffff : (int)size, 0);
}
static inline long long kvo_recv(kvo_socket_t s, char* buffer, size_t size) {
  return recv(s, buffer, size > 0x7fffffff ? 0x7fffffff : (int)size, 0);
}
/* Winsock counts start-ups; the tests' one is never undone. */
static inline int kvo_start_sockets(void) {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
typedef int kvo_socket_t;
#define KVO_NO_SOCKET (-1)
#define kvo_poll poll
typedef struct pollfd kvo_pollfd;
static inline int kvo_close_socket(kvo_socket_t s) { return close(s); }
/* MSG_NOSIGNAL: a client that went away is an error here, not a signal. */
static inline long long kvo_send(kvo_socket_t s, const char* data, size_t size) {
  return send(s, data, size, MSG_NOSIGNAL);
}
static inline long long kvo_recv(kvo_socket_t s, char* buffer, size_t size) {
  return recv(s, buffer, size, 0);
}
static inline int kvo_start_sockets(void) { return 1; }
#endif

#endif
