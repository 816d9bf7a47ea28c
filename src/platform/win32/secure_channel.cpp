/*
 * Drives a Schannel client session over strings that the caller fills from and sends to the
 * connection. open() loads the roots and gets credentials, handshake() is repeated with more input
 * until it is Done, and only then can encrypt() and decrypt() run, since they rely on the record
 * sizes and protocol version it stores in State. All handshake traffic goes through State::step()
 * and State::initialize(), including messages that decrypt() meets after the handshake. Output may
 * hold bytes for the peer even when a call asks for input or fails.
 */
#include "platform/win32/secure_channel.h"

#define SECURITY_WIN32
// The newer credentials record (SCH_CREDENTIALS) and its UNICODE_STRING.
#define SCHANNEL_USE_BLACKLISTS
// The Windows headers need windows.h first, and subauth.h (UNICODE_STRING)
// before schannel.h: the sorting of includes is off for them.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <subauth.h>
#include <schannel.h>
#include <security.h>
// clang-format on

#include <cstring>

#include "platform/win32/peer_certificate.h"
#include "platform/win32/wide_text.h"

namespace kvo::platform::win32 {

namespace {

// ISC_REQ_ALLOCATE_MEMORY makes the engine allocate each output token, which is why they are
// released with FreeContextBuffer. ISC_REQ_EXTENDED_ERROR lets a failing call still produce an
// alert for the peer, and manual validation leaves the certificate to verifyPeer().
constexpr ULONG kRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                           ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                           ISC_REQ_MANUAL_CRED_VALIDATION;

ULONG sizeOf(size_t size) { return static_cast<ULONG>(size); }

// What a failed handshake call means, in words.
std::string handshakeWords(SECURITY_STATUS status) {
  switch (status) {
    case SEC_E_ILLEGAL_MESSAGE:
    case SEC_E_INVALID_TOKEN:
      return "the server's handshake could not be read";
    case SEC_E_ALGORITHM_MISMATCH:
    case SEC_E_UNSUPPORTED_FUNCTION:
      return "no protocol version or cipher in common with the server";
    case SEC_E_INSUFFICIENT_MEMORY:
      return "out of memory";
    case SEC_E_CERT_UNKNOWN:
    case SEC_E_UNTRUSTED_ROOT:
    case SEC_E_WRONG_PRINCIPAL:
      return "the server's certificate was refused";
    default:
      return "error " + hexCode(status);
  }
}

std::string nameText(const CERT_NAME_BLOB& name) {
  const DWORD flags = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG;
  CERT_NAME_BLOB copy = name;
  // The size counts the terminating null, so 1 means an empty name. "CN=a" gives 5, and the final
  // resize cuts the text back to 4 characters.
  const DWORD size = ::CertNameToStrW(X509_ASN_ENCODING, &copy, flags, nullptr, 0);
  if (size <= 1) return {};
  std::wstring text(size, L'\0');
  ::CertNameToStrW(X509_ASN_ENCODING, &copy, flags, text.data(), size);
  text.resize(size - 1);
  return narrow(text);
}

std::string protocolName(DWORD protocol) {
  if ((protocol & SP_PROT_TLS1_3_CLIENT) != 0) return "TLSv1.3";
  if ((protocol & SP_PROT_TLS1_2_CLIENT) != 0) return "TLSv1.2";
  if ((protocol & SP_PROT_TLS1_1_CLIENT) != 0) return "TLSv1.1";
  if ((protocol & SP_PROT_TLS1_0_CLIENT) != 0) return "TLSv1";
  return "TLS";
}

// Appends the decrypted part of a record to plain; the size of what follows the record.
size_t takePlain(const SecBuffer (&buffers)[4], std::string& plain) {
  size_t extra = 0;
  // DecryptMessage rewrites the buffer descriptors and decrypts in place, so the data buffer
  // points into the caller's input. It has to be copied out before that input is erased or
  // changed.
  for (const SecBuffer& buffer : buffers) {
    if (buffer.BufferType == SECBUFFER_DATA && buffer.pvBuffer != nullptr)
      plain.append(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
    if (buffer.BufferType == SECBUFFER_EXTRA) extra = buffer.cbBuffer;
  }
  return extra;
}

}  // namespace

// Owns the engine's handles and the root store. The two flags record which handles were really
// obtained, so the destructor releases only those, the context before the credentials it was made
// with.
struct SecureChannel::State {
  std::string host;
  std::wstring wideHost;
  bool verify = true;
  HCERTSTORE roots = nullptr;  // the caller's CA certificates; none: the system's
  CredHandle credentials{};
  bool haveCredentials = false;
  CtxtHandle context{};
  bool haveContext = false;
  // Filled by handshake() when the engine is done; encrypt() lays out its records by it.
  SecPkgContext_StreamSizes sizes{};
  bool renegotiating = false;  // a post-handshake message is being answered
  DWORD protocol = 0;          // the version agreed on

  ~State() {
    if (haveContext) ::DeleteSecurityContext(&context);
    if (haveCredentials) ::FreeCredentialsHandle(&credentials);
    if (roots != nullptr) ::CertCloseStore(roots, 0);
  }

  ChannelOutcome acquire();
  // One call of the engine's handshake: appends its output, removes from
  // input what it used.
  SECURITY_STATUS initialize(std::string& input, std::string& output);
  ChannelStep step(std::string& input, std::string& output, ChannelOutcome& outcome);
  // The peer's certificate checked against roots for host.
  ChannelOutcome verifyPeer() const;
  // Hands the bytes of input from used on to the handshake, which answers a
  // post-handshake message (a ticket, a key update).
  ChannelStep answerPostHandshake(std::string& input, size_t used, std::string& output);
};

// step() consumes from the front of a string, so the tail is copied out and what remains is put
// back behind the bytes already decrypted. With 100 bytes, used at 60 and 30 consumed, input
// shrinks to 70 and used stays valid. The flag is cleared only on Done, so a message split over
// several reads is resumed by the next decrypt().
ChannelStep SecureChannel::State::answerPostHandshake(std::string& input, size_t used, std::string& output) {
  std::string rest = input.substr(used);
  ChannelOutcome outcome;
  const ChannelStep step = this->step(rest, output, outcome);
  input.replace(used, std::string::npos, rest);
  if (step == ChannelStep::Done) renegotiating = false;
  return step;
}

ChannelOutcome SecureChannel::State::acquire() {
  // The certificate is checked here, against the caller's roots, not by the engine.
  const DWORD flags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
  TLS_PARAMETERS parameters{};
  // Naming the versions to disable, rather than those to enable, leaves TLS 1.3 available where
  // the system has it.
  parameters.grbitDisabledProtocols =
      SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;
  SCH_CREDENTIALS modern{};
  modern.dwVersion = SCH_CREDENTIALS_VERSION;
  modern.dwFlags = flags;
  modern.cTlsParameters = 1;
  modern.pTlsParameters = &parameters;
  TimeStamp expiry{};
  wchar_t package[] = UNISP_NAME_W;
  SECURITY_STATUS status = ::AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr,
                                                       &modern, nullptr, nullptr, &credentials, &expiry);
  if (status != SEC_E_OK) {
    // Systems before the newer credentials record know only the older one,
    // and no TLS 1.3 (asking the older record for it fails on newer ones).
    SCHANNEL_CRED older{};
    older.dwVersion = SCHANNEL_CRED_VERSION;
    older.dwFlags = flags;
    older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    status = ::AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &older, nullptr,
                                         nullptr, &credentials, &expiry);
  }
  // Any failure of the first request leads to the second, so the code reported here is that of the
  // older record. haveCredentials is set only after this test, which keeps the destructor from
  // freeing a handle that was never obtained.
  if (status != SEC_E_OK)
    return {ChannelFailure::Tls, "the system's TLS could not be set up: " + hexCode(status)};
  haveCredentials = true;
  return {};
}

SECURITY_STATUS SecureChannel::State::initialize(std::string& input, std::string& output) {
  // The second, empty buffer is where the engine reports how many bytes at the end of input it did
  // not use.
  SecBuffer in[2] = {{sizeOf(input.size()), SECBUFFER_TOKEN, input.data()}, {0, SECBUFFER_EMPTY, nullptr}};
  SecBufferDesc inDescription{SECBUFFER_VERSION, 2, in};
  SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
  SecBufferDesc outDescription{SECBUFFER_VERSION, 1, out};
  ULONG attributes = 0;
  TimeStamp expiry{};
  // The first call has neither context nor input: it creates the context and yields the client's
  // opening message. Later calls pass both.
  const bool first = !haveContext;
  const SECURITY_STATUS status = ::InitializeSecurityContextW(
      &credentials, first ? nullptr : &context, wideHost.empty() ? nullptr : wideHost.data(), kRequest, 0, 0,
      first ? nullptr : &inDescription, 0, &context, &outDescription, &attributes, &expiry);
  // Taken before the status is looked at, so that an alert from a failed call still reaches the
  // caller.
  if (out[0].pvBuffer != nullptr) {
    output.append(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer);
    ::FreeContextBuffer(out[0].pvBuffer);
  }
  // SEC_E_INCOMPLETE_MESSAGE leaves here as well, with input untouched, so the caller can append
  // the missing bytes and try again.
  if (FAILED(status)) return status;
  haveContext = true;
  // Asked for a client certificate: the caller goes on with the same input.
  if (status == SEC_I_INCOMPLETE_CREDENTIALS) return status;
  // What the engine did not use belongs to the next message.
  if (!first && in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer <= input.size()) {
    // The unused bytes are the tail: with 500 bytes of input and 120 left over, the first 380 go.
    // The size test above keeps this subtraction from wrapping.
    input.erase(0, input.size() - in[1].cbBuffer);
  } else {
    input.clear();
  }
  return status;
}

// Calls the engine until it finishes, fails or runs out of input. One read may carry several
// handshake messages, so leftover input goes round again instead of back to the caller. An empty
// input is let through only for the first call, which needs none.
ChannelStep SecureChannel::State::step(std::string& input, std::string& output, ChannelOutcome& outcome) {
  int withoutCertificate = 0;
  for (;;) {
    if (haveContext && input.empty()) return ChannelStep::NeedInput;
    const SECURITY_STATUS status = initialize(input, output);
    if (status == SEC_E_INCOMPLETE_MESSAGE) return ChannelStep::NeedInput;
    if (status == SEC_E_OK) return ChannelStep::Done;
    // Repeating the call with the same input goes on without a client certificate. The count
    // allows this once per step: a second request makes it 2 and falls through to the failure
    // below, so the loop cannot spin.
    if (status == SEC_I_INCOMPLETE_CREDENTIALS && ++withoutCertificate < 2) continue;
    if (status != SEC_I_CONTINUE_NEEDED) {
      outcome = {status == SEC_E_INSUFFICIENT_MEMORY ? ChannelFailure::NoMemory : ChannelFailure::Tls,
                 "TLS handshake failed: " + handshakeWords(status)};
      return ChannelStep::Failed;
    }
    if (input.empty()) return ChannelStep::NeedInput;
  }
}

ChannelOutcome SecureChannel::State::verifyPeer() const {
  const CERT_CONTEXT* received = nullptr;
  if (::QueryContextAttributesW(const_cast<CtxtHandle*>(&context), SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                                &received) != SEC_E_OK ||
      received == nullptr)
    return {ChannelFailure::Certificate, "certificate verify failed: the server sent no certificate"};
  // The query hands over a reference that must be released; the holder does so however checkPeer()
  // ends.
  const std::unique_ptr<const CERT_CONTEXT, CertificateRelease> peer(received);
  return checkPeer(peer.get(), roots, host);
}

SecureChannel::SecureChannel() : state_(std::make_unique<State>()) {}

// Defined here because unique_ptr can destroy State only where the type is complete.
SecureChannel::~SecureChannel() = default;

ChannelOutcome SecureChannel::open(const std::string& host, const std::string& caFile,
                                   const std::string& caDirectory, bool verify) {
  State& s = *state_;
  s.host = host;
  s.wideHost = widen(host);
  s.verify = verify;
  // With neither given, roots stays null and checkPeer() uses the system's roots. A failed load
  // ends open() before credentials exist, so handshake() must not follow it.
  if (!caFile.empty() || !caDirectory.empty()) {
    ChannelOutcome loaded = loadRoots(caFile, caDirectory, s.roots);
    if (!loaded.ok()) return loaded;
  }
  return s.acquire();
}

ChannelStep SecureChannel::handshake(std::string& input, std::string& output, ChannelOutcome& outcome) {
  State& s = *state_;
  // The engine's Done is not yet success: the record sizes, the protocol version and, if asked
  // for, the certificate must pass as well. Any of them turns the step into Failed, and no
  // application data may be sent before Done is returned.
  const ChannelStep step = s.step(input, output, outcome);
  if (step != ChannelStep::Done) return step;
  if (::QueryContextAttributesW(&s.context, SECPKG_ATTR_STREAM_SIZES, &s.sizes) != SEC_E_OK ||
      s.sizes.cbMaximumMessage == 0) {
    outcome = {ChannelFailure::Tls, "TLS handshake failed: the record sizes are unknown"};
    return ChannelStep::Failed;
  }
  // Engines that ignore the disabled protocols of the credentials may still
  // have agreed on an older one.
  SecPkgContext_ConnectionInfo connection{};
  // A failed query is treated like a version that is too old, so an unknown protocol is never
  // accepted.
  if (::QueryContextAttributesW(&s.context, SECPKG_ATTR_CONNECTION_INFO, &connection) != SEC_E_OK ||
      (connection.dwProtocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)) == 0) {
    outcome = {ChannelFailure::Tls, "TLS handshake failed: unsupported protocol"};
    return ChannelStep::Failed;
  }
  s.protocol = connection.dwProtocol;
  if (s.verify) {
    outcome = s.verifyPeer();
    if (!outcome.ok()) return ChannelStep::Failed;
  }
  return ChannelStep::Done;
}

// A part the engine cannot supply is left out, so the text may be partial or empty. A full one has
// the form "TLSv1.3 <cipher suite>; subject ...; issuer ...".
std::string SecureChannel::describe() const {
  State& s = *state_;
  SecPkgContext_ConnectionInfo connection{};
  std::string text;
  if (::QueryContextAttributesW(&s.context, SECPKG_ATTR_CONNECTION_INFO, &connection) == SEC_E_OK)
    text = protocolName(connection.dwProtocol);
  SecPkgContext_CipherInfo cipher{};
  if (::QueryContextAttributesW(&s.context, SECPKG_ATTR_CIPHER_INFO, &cipher) == SEC_E_OK &&
      cipher.szCipherSuite[0] != L'\0') {
    text += " " + narrow(cipher.szCipherSuite);
  }
  const CERT_CONTEXT* received = nullptr;
  if (::QueryContextAttributesW(&s.context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &received) == SEC_E_OK &&
      received != nullptr) {
    const std::unique_ptr<const CERT_CONTEXT, CertificateRelease> peer(received);
    text +=
        "; subject " + nameText(peer->pCertInfo->Subject) + "; issuer " + nameText(peer->pCertInfo->Issuer);
  }
  return text;
}

bool SecureChannel::encrypt(std::string_view data, std::string& output) {
  State& s = *state_;
  const SecPkgContext_StreamSizes& sizes = s.sizes;
  while (!data.empty()) {
    // Data longer than one record is split: with a maximum of 16384, 40000 bytes become records of
    // 16384, 16384 and 7232. Empty data adds nothing and succeeds.
    const size_t piece = data.size() < sizes.cbMaximumMessage ? data.size() : sizes.cbMaximumMessage;
    const size_t at = output.size();
    output.resize(at + sizes.cbHeader + piece + sizes.cbTrailer);
    // Taken only after the resize, which may move the string's memory. Header, data and trailer
    // lie next to each other because the engine encrypts in place.
    char* record = output.data() + at;
    std::memcpy(record + sizes.cbHeader, data.data(), piece);
    SecBuffer buffers[4] = {{sizes.cbHeader, SECBUFFER_STREAM_HEADER, record},
                            {sizeOf(piece), SECBUFFER_DATA, record + sizes.cbHeader},
                            {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record + sizes.cbHeader + piece},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
    if (::EncryptMessage(&s.context, 0, &description, 0) != SEC_E_OK) {
      // Drops only the record that failed; those completed earlier in this call stay in output.
      output.resize(at);
      return false;
    }
    // The trailer may come out shorter than its room.
    output.resize(at + buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
    data.remove_prefix(piece);
  }
  return true;
}

// Walks input record by record, with used marking the end of what is finished, and erases that
// part in one go on leaving the loop. Plain text from earlier records stays in plain even when a
// later one gives Closed or Failed, so the caller should look at plain whatever the result.
Unwrapped SecureChannel::decrypt(std::string& input, std::string& plain, std::string& output) {
  State& s = *state_;
  size_t used = 0;
  Unwrapped result = Unwrapped::NeedInput;
  while (used < input.size()) {
    if (s.renegotiating) {
      const ChannelStep step = s.answerPostHandshake(input, used, output);
      if (step == ChannelStep::Failed) return Unwrapped::Failed;
      // The unfinished message stays in input and the flag stays set, so the next call resumes
      // here.
      if (step == ChannelStep::NeedInput) break;
      continue;
    }
    SecBuffer buffers[4] = {{sizeOf(input.size() - used), SECBUFFER_DATA, input.data() + used},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = ::DecryptMessage(&s.context, &description, 0, nullptr);
    // The partial record is kept for the next call. The result is still Data if a record before it
    // was decrypted.
    if (status == SEC_E_INCOMPLETE_MESSAGE) break;
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE && status != SEC_I_CONTEXT_EXPIRED) {
      input.erase(0, used);
      return Unwrapped::Failed;
    }
    const size_t extra = takePlain(buffers, plain);
    result = Unwrapped::Data;
    // The peer has sent its close_notify; nothing after it belongs to the session, so the rest of
    // input is dropped.
    if (status == SEC_I_CONTEXT_EXPIRED) {
      input.clear();
      return Unwrapped::Closed;
    }
    // extra counts from the end of input: with 1000 bytes and 300 extra, used becomes 700, where
    // the next record or handshake message starts.
    used = extra <= input.size() - used ? input.size() - extra : input.size();
    if (status == SEC_I_RENEGOTIATE) {
      // TLS 1.3 brings tickets and key updates this way; a TLS 1.2 server
      // asking for a new handshake is refused, as the OpenSSL build refuses it.
      if ((s.protocol & SP_PROT_TLS1_3_CLIENT) == 0) {
        input.erase(0, used);
        return Unwrapped::Failed;
      }
      // The bytes from used on are now a handshake message, which the next pass gives to
      // answerPostHandshake() instead of DecryptMessage.
      s.renegotiating = true;
    }
  }
  input.erase(0, used);
  return result;
}

void SecureChannel::shutdown(std::string& output) {
  State& s = *state_;
  if (!s.haveContext) return;
  DWORD type = SCHANNEL_SHUTDOWN;
  SecBuffer token{sizeof type, SECBUFFER_TOKEN, &type};
  SecBufferDesc tokenDescription{SECBUFFER_VERSION, 1, &token};
  // The control token only marks the session as closing; the call to InitializeSecurityContextW
  // after it produces the alert itself. Its status is not needed, since a token is appended only
  // if one was made. The peer's own close_notify is not awaited, and the context lives on until
  // State is destroyed.
  if (::ApplyControlToken(&s.context, &tokenDescription) != SEC_E_OK) return;
  SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
  SecBufferDesc outDescription{SECBUFFER_VERSION, 1, out};
  ULONG attributes = 0;
  TimeStamp expiry{};
  ::InitializeSecurityContextW(&s.credentials, &s.context, s.wideHost.empty() ? nullptr : s.wideHost.data(),
                               kRequest, 0, 0, nullptr, 0, &s.context, &outDescription, &attributes, &expiry);
  if (out[0].pvBuffer != nullptr) {
    output.append(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer);
    ::FreeContextBuffer(out[0].pvBuffer);
  }
}

}  // namespace kvo::platform::win32
