#pragma once
// What send and fetch share: the server address, the password, the session's last reply.
#include <cstdint>
#include <string>
#include <string_view>

#include "account_config.h"
#include "kvo_email.h"
#include "options.h"

namespace kvomail {

struct ServerAddress {
  std::string host;
  uint16_t port = 0;
  std::string display() const;  // "host:port", "[::1]:port"
};

// HOST, HOST:PORT, [IPv6] or [IPv6]:PORT; a bare IPv6 literal is taken as a host without port.
bool parseServer(const std::string& text, uint16_t defaultPort, ServerAddress& out, std::string& error);

// A string that wipes its bytes when it goes.
class Secret {
 public:
  Secret() = default;
  ~Secret();
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  void assign(const char* data, size_t size);
  const char* c_str() const { return value_.c_str(); }
  bool empty() const { return value_.empty(); }

 private:
  std::string value_;
};

enum class Protocol { Smtp, Pop3 };

// How a server command protects its connection and logs in: --security, --cafile, --insecure,
// --auth, --token-file.
struct SecurityChoice {
  int32_t mode = SECURITY_STARTTLS;
  std::string caFile;
  bool insecure = false;
  int32_t mechanism = AUTH_AUTO;
  bool usesToken = false;  // the secret is an access token from --token-file
};

// Where and as whom a command talks to its server: the command line over the account.
struct ServerSettings {
  ServerAddress server;
  std::string user;
  int32_t timeoutSeconds = -1;  // -1: the library's default
  bool fromAccount = false;
  Account account;  // the account's settings, defaults filled in (empty without one)
  SecurityChoice security;
  // The name the fetch state is kept under: the account, or USER@HOST:PORT without one.
  std::string stateName() const;
};

enum class PasswordResult { Ok, Usage, Failed };

// The password (or, for xoauth2 and oauthbearer, the token) for the user: from --token-file or
// --password-file, else $KVOMAIL_PASSWORD, else the
// account's password, passwordeval or passwordfile, else ~/.netrc, else a prompt without echo on the
// controlling terminal. Never from the command line. On failure error says why.
PasswordResult obtainPassword(const ParsedOptions& options, const ServerSettings& settings, Secret& password,
                              std::string& error);
// The same for a subcommand, which reports a failure as its own: kExitOk, or the exit status to return.
int obtainPasswordFor(std::string_view command, const ParsedOptions& options, const ServerSettings& settings,
                      Secret& password);

// Reads the security options (--security, --cafile, --insecure, --auth, each over the account's
// security, cafile and auth) for a server on port (tls by default for 465 and 995, starttls for
// every other port; none only when asked for). False with error on a usage error.
bool checkSecurityOptions(const ParsedOptions& options, const Account& account, uint16_t port,
                          SecurityChoice& choice, std::string& error);
// The help lines of the security options.
extern const char* const kSecurityOptionsHelp;
// Applies choice to a new session; prints the warning that --insecure deserves.
int32_t applySecurity(SessionHandle session, const SecurityChoice& choice);

// The option rules every server command takes (--server, --user, --password-file, --timeout,
// --account, --config and the security options).
void addServerOptions(std::vector<OptionRule>& rules);
// Combines the options with the configuration file's account: kExitOk, or the exit status after the
// problem has been reported. userRequired: the protocol cannot go without a user (POP3).
int resolveServer(std::string_view command, const ParsedOptions& options, Protocol protocol,
                  bool userRequired, ServerSettings& settings);

// A session handle that destroys itself (no QUIT: that is the caller's Disconnect).
template <int32_t(KVO_EMAIL_CALL* Destroy)(SessionHandle*)>
class OwnedSession {
 public:
  OwnedSession() = default;
  ~OwnedSession() {
    if (handle_ != nullptr) Destroy(&handle_);
  }
  OwnedSession(const OwnedSession&) = delete;
  OwnedSession& operator=(const OwnedSession&) = delete;
  SessionHandle get() const { return handle_; }
  SessionHandle* out() { return &handle_; }

 private:
  SessionHandle handle_ = nullptr;
};

using SmtpSession = OwnedSession<Kvo_EmailDestroySmtpSession>;
using Pop3Session = OwnedSession<Kvo_EmailDestroyPop3Session>;

// The SMTP session's last reply, or "" (the reply is what the server said, never what we sent).
std::string lastSmtpReply(SessionHandle session);
// The same for a POP3 session.
std::string lastPop3Reply(SessionHandle session);
// The reply to show after a failed connect: none after a failed TLS handshake, where the last reply
// is the server's go-ahead, which explains nothing.
std::string replyAfterConnect(SessionHandle session, int32_t code, Protocol protocol);
// The library's words for the session's last connection or TLS failure, or "".
std::string sessionErrorText(SessionHandle session);

}  // namespace kvomail
