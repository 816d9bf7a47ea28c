/* A scripted mail server for the C interface tests: a child process (a
 * thread on Windows, which has no fork) that listens on a loopback port,
 * greets, and then for each step reads exactly the expected command and
 * answers with the reply. After the script it reads until the client closes.
 * The child's exit status says whether every command came byte for byte as
 * expected. */
#ifndef KVO_TEST_MAIL_PEER_H
#define KVO_TEST_MAIL_PEER_H

#ifndef _POSIX_C_SOURCE
#define _POSIX_C_SOURCE 200809L
#endif
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "test_sockets.h"
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/types.h>
#include <sys/wait.h>
#endif

typedef struct PeerStep {
  const char* expect; /* NULL: send the reply without waiting */
  const char* reply;  /* NULL: send nothing */
  int upTo;           /* expect is the end of a text not known in advance */
} PeerStep;

typedef struct MailPeer {
#ifdef _WIN32
  HANDLE thread;
  kvo_socket_t listener;
  const PeerStep* steps;
  size_t count;
#else
  pid_t pid;
#endif
  uint16_t port;
} MailPeer;

static int peer_read_exactly(kvo_socket_t socket, char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    kvo_pollfd entry = {socket, POLLIN, 0};
    if (kvo_poll(&entry, 1, 5000) <= 0) return 0;
    long long n = kvo_recv(socket, buffer + got, size - got);
    if (n <= 0) return 0;
    got += (size_t)n;
  }
  return 1;
}

static int peer_serve(kvo_socket_t listener, const PeerStep* steps, size_t count) {
  kvo_pollfd waiting = {listener, POLLIN, 0};
  if (kvo_poll(&waiting, 1, 10000) <= 0) return 2;
  kvo_socket_t socket = accept(listener, NULL, NULL);
  if (socket == KVO_NO_SOCKET) return 2;
  for (size_t i = 0; i < count; i++) {
    if (steps[i].expect != NULL && steps[i].upTo) {
      /* Byte by byte, so that nothing after the end is taken. */
      size_t size = strlen(steps[i].expect), got = 0;
      char* tail = calloc(size + 1, 1);
      while (tail != NULL && (got < size || memcmp(tail, steps[i].expect, size) != 0)) {
        char byte;
        if (!peer_read_exactly(socket, &byte, 1)) {
          fprintf(stderr, "peer: step %zu: nothing ended with \"%s\"\n", i, steps[i].expect);
          return 1;
        }
        memmove(tail, tail + 1, size - 1);
        tail[size - 1] = byte;
        got++;
      }
      free(tail);
    } else if (steps[i].expect != NULL) {
      size_t size = strlen(steps[i].expect);
      char* buffer = malloc(size + 1);
      if (buffer == NULL || !peer_read_exactly(socket, buffer, size)) {
        fprintf(stderr, "peer: step %zu: no \"%s\"\n", i, steps[i].expect);
        return 1;
      }
      buffer[size] = '\0';
      if (memcmp(buffer, steps[i].expect, size) != 0) {
        fprintf(stderr, "peer: step %zu: expected \"%s\", got \"%s\"\n", i, steps[i].expect, buffer);
        return 1;
      }
      free(buffer);
    }
    if (steps[i].reply != NULL) {
      size_t size = strlen(steps[i].reply);
      if (kvo_send(socket, steps[i].reply, size) != (long long)size) return 1;
    }
  }
  /* Anything more than the script is a fault of the client. */
  char extra[256];
  kvo_pollfd entry = {socket, POLLIN, 0};
  while (kvo_poll(&entry, 1, 10000) > 0) {
    long long n = kvo_recv(socket, extra, sizeof extra - 1);
    if (n <= 0) break;
    extra[n] = '\0';
    fprintf(stderr, "peer: unexpected \"%s\"\n", extra);
    return 1;
  }
  kvo_close_socket(socket);
  return 0;
}

#ifdef _WIN32
static DWORD WINAPI peer_thread(LPVOID argument) {
  MailPeer* peer = (MailPeer*)argument;
  return (DWORD)peer_serve(peer->listener, peer->steps, peer->count);
}
#endif

/* Starts the peer; 0 on success. */
static int peer_start(MailPeer* peer, const PeerStep* steps, size_t count) {
  kvo_start_sockets();
  kvo_socket_t listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener == KVO_NO_SOCKET || bind(listener, (struct sockaddr*)&address, size) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, (struct sockaddr*)&address, &size) != 0) {
    return -1;
  }
  peer->port = ntohs(address.sin_port);
  fflush(NULL);
#ifdef _WIN32
  peer->listener = listener;
  peer->steps = steps;
  peer->count = count;
  peer->thread = CreateThread(NULL, 0, peer_thread, peer, 0, NULL);
  return peer->thread != NULL ? 0 : -1;
#else
  peer->pid = fork();
  if (peer->pid < 0) return -1;
  if (peer->pid == 0) _exit(peer_serve(listener, steps, count));
  close(listener);
  return 0;
#endif
}

/* Waits for the peer; its exit status (0: every step as scripted). */
static int peer_finish(MailPeer* peer) {
#ifdef _WIN32
  DWORD code = 0;
  if (WaitForSingleObject(peer->thread, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeThread(peer->thread, &code))
    return -1;
  CloseHandle(peer->thread);
  kvo_close_socket(peer->listener);
  return (int)code;
#else
  int status = 0;
  if (waitpid(peer->pid, &status, 0) != peer->pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

/* "EHLO " (or "HELO ") and the local host's official name, CR LF, as the
 * library sends it. */
static inline const char* peer_hello(const char* verb) {
  static char lines[2][600];
  char* line = lines[verb[0] == 'H'];
  char name[256] = "";
  struct addrinfo hints, *found = NULL;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  kvo_start_sockets();
  gethostname(name, sizeof name - 1);
  if (getaddrinfo(name, NULL, &hints, &found) == 0 && found != NULL && found->ai_canonname != NULL) {
    snprintf(line, sizeof lines[0], "%s %s\r\n", verb, found->ai_canonname);
  } else {
    snprintf(line, sizeof lines[0], "%s ?\r\n", verb);
  }
  if (found != NULL) freeaddrinfo(found);
  return line;
}

#define PEER_STEPS(array) (array), (sizeof(array) / sizeof((array)[0]))

#endif
