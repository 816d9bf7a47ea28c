#pragma once
// What send and fetch share: the server address, the password, the session's last reply.
#include <cstdint>
#include <string>
#include <string_view>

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

enum class PasswordResult { Ok, Usage, Failed };

// The password for user: from --password-file, else $KVOMAIL_PASSWORD, else a prompt without echo on
// the controlling terminal. Never from the command line. On failure error says why.
PasswordResult obtainPassword(const ParsedOptions& options, const std::string& user,
                              const ServerAddress& server, Secret& password, std::string& error);
// The same for a subcommand, which reports a failure as its own: kExitOk, or the exit status to return.
int obtainPasswordFor(std::string_view command, const ParsedOptions& options, const std::string& user,
                      const ServerAddress& server, Secret& password);

// The option specs every server command takes (--server, --user, --password-file, --timeout).
void addServerOptions(std::vector<OptionSpec>& specs);
// Checks them: --timeout (seconds, -1 when not given) and the refusal of --password. False with error.
bool checkServerOptions(const ParsedOptions& options, int32_t& timeoutSeconds, std::string& error);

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

}  // namespace kvomail
