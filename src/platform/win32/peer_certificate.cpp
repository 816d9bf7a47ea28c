// The exclusive root store of a chain engine is a Windows 7 member.
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x06010000
#endif
#include "platform/win32/peer_certificate.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/file_io.h"
#include "platform/win32/wide_text.h"

namespace kvo::platform::win32 {

namespace {

// SECURITY_FLAG_IGNORE_CERT_CN_INVALID of the internet headers: the policy
// leaves the name alone when the host is an address.
constexpr DWORD kIgnoreCertificateName = 0x00001000;

// The certificates of a PEM text added to store; false when there is none.
bool addPemCertificates(HCERTSTORE store, const std::string& text) {
  static constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view end = "-----END CERTIFICATE-----";
  bool added = false;
  size_t at = 0;
  for (;;) {
    const size_t start = text.find(begin, at);
    if (start == std::string::npos) break;
    const size_t stop = text.find(end, start);
    if (stop == std::string::npos) break;
    // Moved past the block before decoding, so that each continue below goes on to the next block.
    // With the begin marker at 0 and the end marker at 1000, at and blockSize both become 1025.
    at = stop + end.size();
    const char* block = text.data() + start;
    const DWORD blockSize = static_cast<DWORD>(at - start);
    DWORD size = 0;
    // The first call only measures; the second fills der and sets size to the bytes written. A
    // block that does not decode is skipped, and the others still count.
    if (!::CryptStringToBinaryA(block, blockSize, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                                nullptr))
      continue;
    std::vector<BYTE> der(size);
    if (!::CryptStringToBinaryA(block, blockSize, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                                nullptr))
      continue;
    if (::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                           CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
      added = true;
  }
  return added;
}

// Every file of directory that holds PEM certificates; false when none does.
bool addDirectoryCertificates(HCERTSTORE store, const std::string& directory) {
  const std::wstring pattern = widen(directory + "\\*");
  if (pattern.empty()) return false;
  WIN32_FIND_DATAW entry{};
  HANDLE search =
      ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool added = false;
  do {
    // In a do-while, continue goes to the condition, so FindNextFileW still moves on. The . and ..
    // entries are passed over here too.
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) continue;
    std::string contents;
    const std::string path = directory + "\\" + narrow(entry.cFileName);
    if (readWholeFile(path.c_str(), contents) == FileResult::Ok && addPemCertificates(store, contents))
      added = true;
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return added;
}

// The address of host when it is an IPv4 or IPv6 literal, else empty.
std::vector<BYTE> addressOf(const std::string& host) {
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&v4);
    return {bytes, bytes + sizeof v4};
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&v6);
    return {bytes, bytes + sizeof v6};
  }
  return {};
}

// Whether the certificate names address among its subject alternative names.
bool namesAddress(PCCERT_CONTEXT certificate, const std::vector<BYTE>& address) {
  const CERT_INFO* info = certificate->pCertInfo;
  const CERT_EXTENSION* extension =
      ::CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  if (extension == nullptr) return false;
  CERT_ALT_NAME_INFO* names = nullptr;
  DWORD size = 0;
  // names and the entries it points to come in one allocated block, so a single LocalFree releases
  // them all and no entry may be used after it.
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                             extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size))
    return false;
  bool found = false;
  for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    // The sizes are compared first, so memcmp stays inside the entry and a four-byte address
    // cannot match a sixteen-byte one.
    found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == address.size() &&
            std::memcmp(entry.IPAddress.pbData, address.data(), address.size()) == 0;
  }
  ::LocalFree(names);
  return found;
}

// The words of a certificate check that failed, as the OpenSSL build says them.
std::string certificateWords(DWORD error, PCCERT_CHAIN_CONTEXT chain, PCCERT_CONTEXT peer) {
  // The error codes are negative HRESULT values; the cast gives the DWORD that form back so it can
  // equal the case labels.
  switch (static_cast<HRESULT>(error)) {
    case CERT_E_UNTRUSTEDROOT:
      // A chain of one element is the peer's own certificate acting as its root; with more, the
      // untrusted root is further up.
      return chain->cChain > 0 && chain->rgpChain[0]->cElement == 1
                 ? "self-signed certificate"
                 : "self-signed certificate in certificate chain";
    case CERT_E_CHAINING:
      return "unable to get local issuer certificate";
    case CERT_E_EXPIRED:
      // A null time means now, and a negative result means before the start of validity. Only the
      // peer's dates are looked at, so when those are in order a date error elsewhere in the chain
      // reads as expired.
      return ::CertVerifyTimeValidity(nullptr, peer->pCertInfo) < 0 ? "certificate is not yet valid"
                                                                    : "certificate has expired";
    case CERT_E_CN_NO_MATCH:
      return "hostname mismatch";
    case CERT_E_WRONG_USAGE:
      return "unsupported certificate purpose";
    case CERT_E_REVOKED:
      return "certificate revoked";
    case TRUST_E_CERT_SIGNATURE:
      return "certificate signature failure";
    case TRUST_E_BASIC_CONSTRAINTS:
      return "invalid CA certificate";
    default:
      return "error " + hexCode(static_cast<long>(error));
  }
}

// The chain's trust errors as the policy error they mean; 0 when there is none.
DWORD chainFailure(PCCERT_CHAIN_CONTEXT chain) {
  // Revocation is not asked for, so its unknown status is no error here.
  const DWORD errors = chain->TrustStatus.dwErrorStatus &
                       ~DWORD{CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION |
                              CERT_TRUST_IS_NOT_TIME_NESTED};
  if (errors == 0) return 0;
  // Several bits can be set at once and the first match decides the words: an expired certificate
  // under an untrusted root is reported as the untrusted root.
  if ((errors & CERT_TRUST_IS_PARTIAL_CHAIN) != 0) return static_cast<DWORD>(CERT_E_CHAINING);
  if ((errors & CERT_TRUST_IS_UNTRUSTED_ROOT) != 0) return static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
  if ((errors & CERT_TRUST_IS_NOT_TIME_VALID) != 0) return static_cast<DWORD>(CERT_E_EXPIRED);
  if ((errors & CERT_TRUST_IS_NOT_SIGNATURE_VALID) != 0) return static_cast<DWORD>(TRUST_E_CERT_SIGNATURE);
  if ((errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) != 0) return static_cast<DWORD>(CERT_E_WRONG_USAGE);
  if ((errors & CERT_TRUST_IS_REVOKED) != 0) return static_cast<DWORD>(CERT_E_REVOKED);
  if ((errors & CERT_TRUST_INVALID_BASIC_CONSTRAINTS) != 0)
    return static_cast<DWORD>(TRUST_E_BASIC_CONSTRAINTS);
  return static_cast<DWORD>(CERT_E_CHAINING);
}

// Lets the unique_ptr in checkPeer free the chain on every later return, with the call that a
// chain context needs.
struct ChainRelease {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { ::CertFreeCertificateChain(chain); }
};

}  // namespace

// Pads to eight digits, so 5 gives 0x00000005 and -1 gives 0xFFFFFFFF; with the terminator that is
// 11 of the 16 characters.
std::string hexCode(long code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

// Gathers the caller's own roots in a store held in memory. Each source that is named must yield
// at least one certificate, or the whole load fails and roots is left as it was. On success the
// store is the caller's to close; with both names empty it is an empty store, not null.
ChannelOutcome loadRoots(const std::string& caFile, const std::string& caDirectory, HCERTSTORE& roots) {
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  if (store == nullptr) return {ChannelFailure::NoMemory, "out of memory"};
  bool loaded = true;
  if (!caFile.empty()) {
    std::string contents;
    loaded = readWholeFile(caFile.c_str(), contents) == FileResult::Ok && addPemCertificates(store, contents);
  }
  if (loaded && !caDirectory.empty()) loaded = addDirectoryCertificates(store, caDirectory);
  if (!loaded) {
    ::CertCloseStore(store, 0);
    return {ChannelFailure::Tls, "the CA file or directory could not be loaded"};
  }
  roots = store;
  return {};
}

// Decides whether the peer's certificate is acceptable for host; an empty outcome means yes. It
// builds a chain for server use, runs the SSL policy over it, then looks at the chain's status,
// the policy's status and, for an address, the alternative names; the first failure is returned.
// Null roots leave the engine null, which selects the system's default engine. roots is not closed
// here.
ChannelOutcome checkPeer(PCCERT_CONTEXT peer, HCERTSTORE roots, const std::string& host) {
  // With the caller's roots, a chain engine that trusts those alone.
  HCERTCHAINENGINE engine = nullptr;
  if (roots != nullptr) {
    CERT_CHAIN_ENGINE_CONFIG config{};
    config.cbSize = sizeof config;
    config.hExclusiveRoot = roots;
    if (!::CertCreateCertificateChainEngine(&config, &engine))
      return {ChannelFailure::Tls, "the CA file or directory could not be loaded"};
  }
  // A local array because the usage list takes non-const strings; it and uses must live until the
  // chain is built.
  char serverUse[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR uses[] = {serverUse};
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = uses;
  const CERT_CHAIN_CONTEXT* built = nullptr;
  // The store that peer belongs to is searched for intermediate certificates too; the null time
  // means now.
  const BOOL chained =
      ::CertGetCertificateChain(engine, peer, nullptr, peer->hCertStore, &parameters, 0, nullptr, &built);
  if (engine != nullptr) ::CertFreeCertificateChainEngine(engine);
  if (!chained || built == nullptr)
    return {ChannelFailure::Certificate, "certificate verify failed: no chain could be built"};
  const std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainRelease> chain(built);

  // A name is checked by the policy; an address against the IP entries below.
  const std::vector<BYTE> address = addressOf(host);
  std::wstring serverName = widen(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA extra{};
  extra.cbSize = sizeof extra;
  extra.dwAuthType = AUTHTYPE_SERVER;
  extra.fdwChecks = address.empty() ? 0 : kIgnoreCertificateName;
  extra.pwszServerName = serverName.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &extra;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  // A true result says only that the check ran; its verdict is in status.dwError.
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status))
    return {ChannelFailure::Certificate, "certificate verify failed: the chain could not be checked"};
  // The chain's own verdict first: some engines' policy passes a chain that ends short of a root.
  const DWORD chainError = chainFailure(chain.get());
  if (chainError != 0)
    return {ChannelFailure::Certificate,
            "certificate verify failed: " + certificateWords(chainError, chain.get(), peer)};
  if (status.dwError != 0)
    return {ChannelFailure::Certificate,
            "certificate verify failed: " + certificateWords(status.dwError, chain.get(), peer)};
  if (!address.empty() && !namesAddress(peer, address))
    return {ChannelFailure::Certificate, "certificate verify failed: IP address mismatch"};
  return {};
}

}  // namespace kvo::platform::win32
