/*
 * Asks the system for the host's own name, then has the resolver turn it into the canonical one. A
 * failure in either step ends as nullopt, with no error code kept. The second step is a resolver
 * query, so it can block while a name server is slow to answer.
 */
#include "platform/host_name.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "platform/address_info.h"
#include "platform/usable_host_name.h"

namespace kvo::platform {

std::optional<std::string> localHostName() {
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size()) != 0) return std::nullopt;
  // A truncated name need not be terminated.
  name.back() = '\0';
  if (name[0] == '\0') return std::nullopt;
  return std::string(name.data());
}

std::optional<std::string> canonicalHostName(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Without this flag ai_canonname stays null; with it, only the first entry carries the name.
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
  const AddressInfoList list(found);
  if (!isUsableHostName(list->ai_canonname)) return std::nullopt;
  return std::string(list->ai_canonname);
}

std::optional<std::string> officialHostName() {
  const auto name = localHostName();
  if (!name) return std::nullopt;
  return canonicalHostName(*name);
}

}  // namespace kvo::platform
