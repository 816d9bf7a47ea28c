#include "platform/host_name.h"

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <array>
#include <memory>

#include "platform/address_info.h"
#include "platform/tcp_connection.h"
#include "platform/usable_host_name.h"

namespace kvo::platform {

namespace {

// Name lookups need a started socket library, also outside any session
// (message identifiers are made without one).
class SocketLibraryUse {
 public:
  SocketLibraryUse() : started_(startSocketLibrary()) {}
  SocketLibraryUse(const SocketLibraryUse&) = delete;
  SocketLibraryUse& operator=(const SocketLibraryUse&) = delete;
  ~SocketLibraryUse() {
    if (started_) stopSocketLibrary();
  }
  bool started() const { return started_; }

 private:
  bool started_;
};

}  // namespace

std::optional<std::string> localHostName() {
  // The DNS host name, without asking the socket library: it is known even
  // when Winsock cannot start.
  std::array<char, 256> name{};
  DWORD size = static_cast<DWORD>(name.size());
  if (!::GetComputerNameExA(ComputerNameDnsHostname, name.data(), &size) || size == 0) return std::nullopt;
  name.back() = '\0';
  if (name[0] == '\0') return std::nullopt;
  return std::string(name.data());
}

std::optional<std::string> canonicalHostName(const std::string& name) {
  // Winsock resolves an empty name as the local host; no name is no name.
  if (name.empty()) return std::nullopt;
  const SocketLibraryUse sockets;
  if (!sockets.started()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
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
