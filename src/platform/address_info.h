#pragma once
// A resolver's answer (getaddrinfo), released with it whatever path is taken.
#include <netdb.h>

#include <memory>

namespace kvo::platform {

struct AddressInfoRelease {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressInfoList = std::unique_ptr<addrinfo, AddressInfoRelease>;

}  // namespace kvo::platform
