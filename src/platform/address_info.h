#pragma once
// A resolver's answer (getaddrinfo), released with it whatever path is taken.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

#include <memory>

namespace kvo::platform {

struct AddressInfoRelease {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressInfoList = std::unique_ptr<addrinfo, AddressInfoRelease>;

}  // namespace kvo::platform
