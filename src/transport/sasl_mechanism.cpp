/*
 * Builds the client's messages for one login conversation and converts between mechanism values
 * and names. The SaslClient constructor composes the first message once from user, secret, host
 * and port; respond() then picks each later answer from the mechanism and the challenge alone,
 * keeping no record of earlier rounds. Both work on raw bytes, so base64Line() is a separate step
 * for the caller.
 */
#include "transport/sasl_mechanism.h"

#include <algorithm>
#include <cstring>

#include "core/ascii.h"
#include "core/base64.h"

namespace kvo {

namespace {

// The authorization identity of a GS2 header (RFC 5801): "," and "=" escaped.
std::string gs2Name(std::string_view user) {
  std::string out;
  for (char c : user) {
    if (c == ',') {
      out += "=2C";
    } else if (c == '=') {
      out += "=3D";
    } else {
      out += c;
    }
  }
  return out;
}

// The volatile pointer keeps the compiler from dropping stores to a string about to die. Clearing
// comes last because the loop needs the old size.
void wipe(std::string& text) {
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

}  // namespace

std::string base64Line(std::string_view bytes) {
  std::string encoded = encodeBase64(bytes);
  encoded.erase(std::remove_if(encoded.begin(), encoded.end(), [](char c) { return c == '\r' || c == '\n'; }),
                encoded.end());
  return encoded;
}

std::optional<AuthMechanism> authMechanismOf(int32_t value) {
  // The bound relies on UserPass being the highest value and on the values having no gaps: 5
  // passes, 6 gives none.
  if (value < 0 || value > static_cast<int32_t>(AuthMechanism::UserPass)) return std::nullopt;
  return static_cast<AuthMechanism>(value);
}

std::string_view saslName(AuthMechanism mechanism) {
  switch (mechanism) {
    case AuthMechanism::Login:
      return "LOGIN";
    case AuthMechanism::Plain:
      return "PLAIN";
    case AuthMechanism::XOAuth2:
      return "XOAUTH2";
    case AuthMechanism::OAuthBearer:
      return "OAUTHBEARER";
    case AuthMechanism::Auto:
    case AuthMechanism::UserPass:
      break;
  }
  return {};
}

bool sendsPassword(AuthMechanism mechanism) {
  return mechanism == AuthMechanism::Login || mechanism == AuthMechanism::Plain ||
         mechanism == AuthMechanism::UserPass;
}

bool offersMechanism(std::string_view names, std::string_view name) {
  size_t at = 0;
  while (at < names.size()) {
    // Without a further space, find gives npos and min turns it into the list's end. For "PLAIN
    // LOGIN" the names end at 5 and 11.
    const size_t end = std::min(names.find(' ', at), names.size());
    if (equalsIgnoringCase(names.substr(at, end - at), name)) return true;
    at = end + 1;
  }
  return false;
}

SaslClient::SaslClient(AuthMechanism mechanism, std::string_view user, std::string_view secret,
                       std::string_view host, uint16_t port)
    : mechanism_(mechanism), user_(user), secret_(secret) {
  switch (mechanism) {
    case AuthMechanism::Plain:
      // No authorization identity: the server derives it from the user.
      initial_.append(1, '\0').append(user_).append(1, '\0').append(secret_);
      break;
    case AuthMechanism::Login:
      initial_ = user_;
      break;
    case AuthMechanism::XOAuth2:
      // "\x01" stays a separate literal because a hex escape would swallow the "a" of "auth" as
      // another digit.
      initial_ = "user=" + user_ + "\x01" + "auth=Bearer " + secret_ + "\x01\x01";
      break;
    case AuthMechanism::OAuthBearer:
      initial_ = "n,a=" + gs2Name(user_) + ",\x01" + "host=" + std::string(host) + "\x01" +
                 "port=" + std::to_string(port) + "\x01" + "auth=Bearer " + secret_ + "\x01\x01";
      break;
    case AuthMechanism::Auto:
    case AuthMechanism::UserPass:
      break;
  }
}

SaslClient::~SaslClient() {
  wipe(secret_);
  // For PLAIN and the OAuth mechanisms this holds a second copy of the secret.
  wipe(initial_);
}

std::string SaslClient::respond(std::string_view challenge) const {
  switch (mechanism_) {
    case AuthMechanism::Login:
      return equalsIgnoringCase(challenge, "Username:") ? user_ : secret_;
    case AuthMechanism::OAuthBearer:
      // RFC 7628 3.2.3: a lone ^A acknowledges the error report.
      return "\x01";
    case AuthMechanism::XOAuth2:
    case AuthMechanism::Plain:
    case AuthMechanism::Auto:
    case AuthMechanism::UserPass:
      break;
  }
  return {};
}

}  // namespace kvo
