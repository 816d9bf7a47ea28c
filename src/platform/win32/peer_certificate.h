#pragma once
// The library's own checks of a TLS server's certificate, for an engine run
// with manual validation: the chain to the caller's roots (or the system's),
// its trust errors and the SSL policy, and the host as a name or an address.
// The words of a failure are those of the OpenSSL build.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <string>

#include "platform/win32/secure_channel.h"

namespace kvo::platform::win32 {

struct CertificateRelease {
  void operator()(const CERT_CONTEXT* certificate) const { ::CertFreeCertificateContext(certificate); }
};

// A status or error number of the system as 0x%08X.
std::string hexCode(long code);

// The PEM certificates of caFile and of every file in caDirectory (either
// may be empty) in a new memory store, held by roots; a failure when a given
// file or directory yields none (roots stays nullptr then).
ChannelOutcome loadRoots(const std::string& caFile, const std::string& caDirectory, HCERTSTORE& roots);

// Whether peer (the certificates its server sent in its store) chains to one
// of roots (nullptr: the system's trusted roots) and is a certificate of host.
ChannelOutcome checkPeer(PCCERT_CONTEXT peer, HCERTSTORE roots, const std::string& host);

}  // namespace kvo::platform::win32
