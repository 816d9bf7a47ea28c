#pragma once
// The client side of the login mechanisms SMTP and POP3 share: what each
// sends first and how it answers the server's challenges. The protocols add
// the framing (AUTH lines, base64, their continuation replies and limits).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvo {

// The values of the public AUTH_* constants.
enum class AuthMechanism : int32_t {
  Auto = 0,
  Login = 1,
  Plain = 2,
  XOAuth2 = 3,
  OAuthBearer = 4,
  UserPass = 5,
};

// The mechanism for a caller's value, or none for an unknown one.
std::optional<AuthMechanism> authMechanismOf(int32_t value);
// The SASL name ("PLAIN"); empty for Auto and UserPass, which are none.
std::string_view saslName(AuthMechanism mechanism);
// True for the mechanisms that send a password itself (not a token).
bool sendsPassword(AuthMechanism mechanism);

// Base64 on one line (no line breaks): a login answer must stay on its line.
std::string base64Line(std::string_view bytes);

// A space-separated list of mechanism names holds name (letter case aside).
bool offersMechanism(std::string_view names, std::string_view name);

// One login conversation. The secret is the password, or the access token
// for the OAuth mechanisms.
class SaslClient {
 public:
  SaslClient(AuthMechanism mechanism, std::string_view user, std::string_view secret, std::string_view host,
             uint16_t port);
  ~SaslClient();
  SaslClient(const SaslClient&) = delete;
  SaslClient& operator=(const SaslClient&) = delete;

  // The client's first message (not yet base64): PLAIN's "\0user\0password",
  // LOGIN's user name, the OAuth mechanisms' token messages.
  const std::string& initialResponse() const { return initial_; }
  // The answer to a decoded challenge after the initial response went out.
  // For the OAuth mechanisms a challenge is the server's error report, and
  // the answer ends the exchange so that the server gives its final reply.
  std::string respond(std::string_view challenge) const;

 private:
  AuthMechanism mechanism_;
  std::string user_;
  std::string secret_;
  std::string initial_;
};

}  // namespace kvo
