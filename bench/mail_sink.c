/* A fast local mail server for the transport benchmarks: it answers the SMTP
 * dialogue (EHLO, AUTH LOGIN, MAIL, RCPT, DATA, QUIT), swallowing the message
 * text as fast as it comes, and serves fixed messages over POP3 (USER, PASS,
 * CAPA, STAT, LIST, UIDL, RETR, TOP, NOOP, QUIT).
 *
 *   mail_sink [--tls CERT KEY] SIZE...
 *
 * Message n of the maildrop is a generated message of the n-th SIZE bytes
 * (76-character lines, some starting with a dot). The sink listens on two
 * free ports of 127.0.0.1 and prints "smtp PORT" and "pop3 PORT" lines on
 * stdout; with --tls also two ports that speak TLS from the first byte
 * ("smtps PORT", "pop3s PORT"). It serves one connection at a time and ends
 * when stdin closes.
 * "GENERATE SIZE" on stdin instead writes that message text to stdout and
 * ends, so a client can send exactly what the sink serves.
 * The sink must not be what limits a client; a raw client in
 * transport_bench measures its ceiling (about 3 GB/s into the data phase). */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

typedef struct Text {
  char* data;
  size_t size;
} Text;

/* The message of exactly size bytes: a few headers, then lines of 76
 * characters plus CR LF, every 97th beginning with a dot. */
static Text generate(size_t size) {
  static const char header[] =
      "From: Bench Sender <sender@example.test>\r\n"
      "To: Bench Reader <reader@example.test>\r\n"
      "Subject: transport benchmark\r\n"
      "Message-ID: <bench@example.test>\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=us-ascii\r\n"
      "\r\n";
  Text text = {malloc(size + 1), size};
  if (text.data == NULL) exit(3);
  size_t at = 0;
  for (; at < size && header[at] != '\0'; at++) text.data[at] = header[at];
  unsigned line = 0;
  while (at < size) {
    size_t left = size - at;
    if (left <= 2) {
      memcpy(text.data + at, "\r\n", left);
      at += left;
      break;
    }
    size_t length = left < 78 ? left - 2 : 76;
    for (size_t i = 0; i < length; i++) text.data[at + i] = (char)('A' + (line + i) % 26);
    if (line % 97 == 0) text.data[at] = '.';
    at += length;
    text.data[at++] = '\r';
    text.data[at++] = '\n';
    line++;
  }
  text.data[size] = '\0';
  return text;
}

/* "+OK" status, the text with every line-initial dot doubled, the end mark. */
static Text stuffed(const Text* message) {
  size_t dots = 0;
  for (size_t i = 0; i < message->size; i++) {
    if (message->data[i] == '.' &&
        (i == 0 || (i >= 2 && message->data[i - 1] == '\n' && message->data[i - 2] == '\r')))
      dots++;
  }
  char status[64];
  int statusLength = snprintf(status, sizeof status, "+OK %zu octets\r\n", message->size);
  Text wire = {malloc((size_t)statusLength + message->size + dots + 3), 0};
  if (wire.data == NULL) exit(3);
  memcpy(wire.data, status, (size_t)statusLength);
  wire.size = (size_t)statusLength;
  for (size_t i = 0; i < message->size; i++) {
    char c = message->data[i];
    if (c == '.' && (i == 0 || (i >= 2 && message->data[i - 1] == '\n' && message->data[i - 2] == '\r'))) {
      wire.data[wire.size++] = '.';
    }
    wire.data[wire.size++] = c;
  }
  memcpy(wire.data + wire.size, ".\r\n", 3);
  wire.size += 3;
  return wire;
}

/* Buffered command lines, over TCP or TLS. */
typedef struct Connection {
  int socket;
  SSL* ssl; /* NULL: plain TCP */
  char buffer[1 << 16];
  size_t start, end;
} Connection;

static int sendAll(Connection* c, const char* data, size_t size) {
  if (c->ssl != NULL) {
    size_t written = 0;
    return size == 0 || (SSL_write_ex(c->ssl, data, size, &written) == 1 && written == size);
  }
  while (size > 0) {
    ssize_t sent = send(c->socket, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return 0;
    data += sent;
    size -= (size_t)sent;
  }
  return 1;
}

static ssize_t receive(Connection* c, char* buffer, size_t size) {
  if (c->ssl != NULL) {
    size_t got = 0;
    return SSL_read_ex(c->ssl, buffer, size, &got) == 1 ? (ssize_t)got : -1;
  }
  return recv(c->socket, buffer, size, 0);
}

static int say(Connection* c, const char* text) { return sendAll(c, text, strlen(text)); }

/* The next line without its CR LF, or NULL when the client is gone. */
static char* readLine(Connection* c) {
  for (;;) {
    char* lineEnd = memmem(c->buffer + c->start, c->end - c->start, "\r\n", 2);
    if (lineEnd != NULL) {
      *lineEnd = '\0';
      char* line = c->buffer + c->start;
      c->start = (size_t)(lineEnd + 2 - c->buffer);
      return line;
    }
    if (c->start > 0) {
      memmove(c->buffer, c->buffer + c->start, c->end - c->start);
      c->end -= c->start;
      c->start = 0;
    }
    if (c->end == sizeof c->buffer) return NULL;
    ssize_t got = receive(c, c->buffer + c->end, sizeof c->buffer - c->end);
    if (got <= 0) return NULL;
    c->end += (size_t)got;
  }
}

/* Swallows the data phase up to CR LF "." CR LF; 0 when the client is gone.
 * The CR LF that ended the DATA command counts as the start of an end mark
 * (an empty text), and a mark may straddle two receives. */
static int swallowData(Connection* c) {
  static const char mark[] = "\r\n.\r\n";
  char carry[4];
  size_t carried = 2;
  memcpy(carry, "\r\n", 2);
  char* data = c->buffer + c->start;
  size_t length = c->end - c->start;
  for (;;) {
    char joint[8];
    size_t head = length < 4 ? length : 4;
    memcpy(joint, carry, carried);
    memcpy(joint + carried, data, head);
    char* found = memmem(joint, carried + head, mark, 5);
    if (found != NULL) {
      c->start = (size_t)(data - c->buffer) + (size_t)(found - joint) + 5 - carried;
      return 1;
    }
    found = memmem(data, length, mark, 5);
    if (found != NULL) {
      c->start = (size_t)(found - c->buffer) + 5;
      return 1;
    }
    /* The last four bytes seen, for the next joint. */
    if (length >= 4) {
      memcpy(carry, data + length - 4, 4);
      carried = 4;
    } else {
      char last[8];
      memcpy(last, carry, carried);
      memcpy(last + carried, data, length);
      size_t all = carried + length;
      carried = all < 4 ? all : 4;
      memcpy(carry, last + all - carried, carried);
    }
    ssize_t got = receive(c, c->buffer, sizeof c->buffer);
    if (got <= 0) return 0;
    data = c->buffer;
    length = (size_t)got;
    c->start = 0;
    c->end = length;
  }
}

static int startsWith(const char* line, const char* prefix) {
  return strncasecmp(line, prefix, strlen(prefix)) == 0;
}

static void serveSmtp(Connection* c) {
  if (!say(c, "220 sink ESMTP\r\n")) return;
  int authRound = 0;
  char* line;
  while ((line = readLine(c)) != NULL) {
    const char* reply = "500 unknown\r\n";
    if (authRound == 1) {
      reply = "334 UGFzc3dvcmQ6\r\n";
      authRound = 2;
    } else if (authRound == 2) {
      reply = "235 2.7.0 Authentication successful\r\n";
      authRound = 0;
    } else if (startsWith(line, "EHLO")) {
      reply = "250-sink\r\n250-AUTH LOGIN PLAIN\r\n250-8BITMIME\r\n250 SIZE 1073741824\r\n";
    } else if (startsWith(line, "HELO")) {
      reply = "250 sink\r\n";
    } else if (startsWith(line, "AUTH LOGIN")) {
      reply = "334 VXNlcm5hbWU6\r\n";
      authRound = 1;
    } else if (startsWith(line, "MAIL") || startsWith(line, "RCPT") || startsWith(line, "RSET") ||
               startsWith(line, "NOOP")) {
      reply = "250 OK\r\n";
    } else if (startsWith(line, "DATA")) {
      if (!say(c, "354 go ahead\r\n") || !swallowData(c)) return;
      reply = "250 2.0.0 Ok: queued\r\n";
    } else if (startsWith(line, "QUIT")) {
      say(c, "221 bye\r\n");
      return;
    }
    if (!say(c, reply)) return;
  }
}

static void servePop3(Connection* c, const Text* messages, const Text* wires, int count) {
  if (!say(c, "+OK sink ready\r\n")) return;
  char* line;
  char reply[256];
  while ((line = readLine(c)) != NULL) {
    int number = 0;
    if (startsWith(line, "CAPA")) {
      snprintf(reply, sizeof reply, "+OK\r\nUSER\r\nUIDL\r\nTOP\r\n.\r\n");
    } else if (startsWith(line, "USER") || startsWith(line, "PASS") || startsWith(line, "NOOP") ||
               startsWith(line, "RSET") || startsWith(line, "DELE")) {
      snprintf(reply, sizeof reply, "+OK\r\n");
    } else if (startsWith(line, "STAT")) {
      size_t total = 0;
      for (int i = 0; i < count; i++) total += messages[i].size;
      snprintf(reply, sizeof reply, "+OK %d %zu\r\n", count, total);
    } else if ((startsWith(line, "LIST ") || startsWith(line, "UIDL ") || startsWith(line, "RETR ") ||
                startsWith(line, "TOP ")) &&
               ((number = atoi(strchr(line, ' ') + 1)) < 1 || number > count)) {
      snprintf(reply, sizeof reply, "-ERR There's no message %d.\r\n", number);
    } else if (startsWith(line, "LIST ")) {
      snprintf(reply, sizeof reply, "+OK %d %zu\r\n", number, messages[number - 1].size);
    } else if (startsWith(line, "UIDL ")) {
      snprintf(reply, sizeof reply, "+OK %d sink-%d\r\n", number, number);
    } else if (startsWith(line, "LIST") || startsWith(line, "UIDL")) {
      int sizes = startsWith(line, "LIST");
      if (!say(c, "+OK\r\n")) return;
      for (int i = 0; i < count; i++) {
        if (sizes) {
          snprintf(reply, sizeof reply, "%d %zu\r\n", i + 1, messages[i].size);
        } else {
          snprintf(reply, sizeof reply, "%d sink-%d\r\n", i + 1, i + 1);
        }
        if (!say(c, reply)) return;
      }
      snprintf(reply, sizeof reply, ".\r\n");
    } else if (startsWith(line, "RETR ")) {
      if (!sendAll(c, wires[number - 1].data, wires[number - 1].size)) return;
      continue;
    } else if (startsWith(line, "TOP ")) {
      const Text* m = &messages[number - 1];
      const char* end = memmem(m->data, m->size, "\r\n\r\n", 4);
      size_t headers = end != NULL ? (size_t)(end - m->data) + 4 : m->size;
      if (!say(c, "+OK\r\n") || !sendAll(c, m->data, headers)) return;
      snprintf(reply, sizeof reply, ".\r\n");
    } else if (startsWith(line, "QUIT")) {
      say(c, "+OK bye\r\n");
      return;
    } else {
      snprintf(reply, sizeof reply, "-ERR unknown command\r\n");
    }
    if (!say(c, reply)) return;
  }
}

static int listenOnLoopback(unsigned short* port) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || bind(listener, (struct sockaddr*)&address, size) != 0 || listen(listener, 4) != 0 ||
      getsockname(listener, (struct sockaddr*)&address, &size) != 0) {
    perror("mail_sink: listen");
    exit(1);
  }
  *port = ntohs(address.sin_port);
  return listener;
}

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc >= 3 && strcmp(argv[1], "GENERATE") == 0) {
    Text text = generate(strtoull(argv[2], NULL, 10));
    return fwrite(text.data, 1, text.size, stdout) == text.size ? 0 : 1;
  }
  SSL_CTX* tls = NULL;
  if (argc >= 4 && strcmp(argv[1], "--tls") == 0) {
    tls = SSL_CTX_new(TLS_server_method());
    if (tls == NULL || SSL_CTX_use_certificate_file(tls, argv[2], SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls, argv[3], SSL_FILETYPE_PEM) != 1) {
      fprintf(stderr, "mail_sink: cannot load %s and %s\n", argv[2], argv[3]);
      return 1;
    }
    argv += 3;
    argc -= 3;
  }
  if (argc < 2) {
    fprintf(stderr, "usage: mail_sink [--tls CERT KEY] SIZE...\n");
    return 2;
  }
  int count = argc - 1;
  Text* messages = calloc((size_t)count, sizeof *messages);
  Text* wires = calloc((size_t)count, sizeof *wires);
  if (messages == NULL || wires == NULL) return 3;
  for (int i = 0; i < count; i++) {
    messages[i] = generate(strtoull(argv[i + 1], NULL, 10));
    wires[i] = stuffed(&messages[i]);
  }
  /* smtp, pop3, then with TLS smtps, pop3s */
  unsigned short ports[4] = {0, 0, 0, 0};
  int listeners = tls != NULL ? 4 : 2;
  struct pollfd waiting[5];
  for (int i = 0; i < listeners; i++) {
    waiting[i].fd = listenOnLoopback(&ports[i]);
    waiting[i].events = POLLIN;
  }
  waiting[listeners].fd = STDIN_FILENO;
  waiting[listeners].events = POLLIN;
  printf("smtp %u\npop3 %u\n", ports[0], ports[1]);
  if (tls != NULL) printf("smtps %u\npop3s %u\n", ports[2], ports[3]);
  fflush(stdout);

  static Connection connection;
  for (;;) {
    for (int i = 0; i <= listeners; i++) waiting[i].revents = 0;
    if (poll(waiting, (nfds_t)listeners + 1, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (waiting[listeners].revents != 0) {
      char byte;
      if (read(STDIN_FILENO, &byte, 1) <= 0) return 0;
    }
    for (int which = 0; which < listeners; which++) {
      if (waiting[which].revents == 0) continue;
      int socket = accept(waiting[which].fd, NULL, NULL);
      if (socket < 0) continue;
      int on = 1;
      setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      connection.socket = socket;
      connection.ssl = NULL;
      connection.start = connection.end = 0;
      if (which >= 2) {
        connection.ssl = SSL_new(tls);
        SSL_set_fd(connection.ssl, socket);
        if (SSL_accept(connection.ssl) != 1) {
          ERR_clear_error();
          SSL_free(connection.ssl);
          close(socket);
          continue;
        }
      }
      if (which % 2 == 0) {
        serveSmtp(&connection);
      } else {
        servePop3(&connection, messages, wires, count);
      }
      if (connection.ssl != NULL) {
        SSL_shutdown(connection.ssl);
        SSL_free(connection.ssl);
      }
      close(socket);
    }
  }
}
