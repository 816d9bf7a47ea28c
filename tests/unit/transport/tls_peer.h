#pragma once
// A scripted server that can switch to TLS mid-script, and the throwaway
// certificates it shows: a test CA, and server certificates for the right
// name, for another name, and one that has expired. Made fresh in a private
// directory for each test program, so no key outlives the run.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "scripted_peer.h"

namespace kvo::test {

struct TestCertificates {
  std::string dir;
  std::string caFile;         // the CA that signed every server certificate below
  std::string otherCaFile;    // a CA that signed none of them
  std::string caDirectory;    // the first CA again, as a hashed directory
  std::string keyFile;        // the servers' key
  std::string goodCert;       // localhost, 127.0.0.1, ::1; valid now
  std::string wrongNameCert;  // mail.other.example only
  std::string expiredCert;    // the right names, expired yesterday

  static const TestCertificates& get() {
    static const TestCertificates made;
    return made;
  }
  ~TestCertificates() { std::filesystem::remove_all(dir); }
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

 private:
  static EVP_PKEY* newKey() { return EVP_EC_gen("P-256"); }

  static void writePem(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
  }

  static X509* sign(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                    const char* altNames, long fromSeconds, long toSeconds, long serial) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert), toSeconds);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
    const auto add = [&](int nid, const char* value) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
      X509_add_ext(cert, extension, -1);
      X509_EXTENSION_free(extension);
    };
    if (altNames == nullptr) {
      add(NID_basic_constraints, "critical,CA:TRUE");
      add(NID_key_usage, "critical,keyCertSign,cRLSign");
      add(NID_subject_key_identifier, "hash");
    } else {
      add(NID_basic_constraints, "critical,CA:FALSE");
      add(NID_key_usage, "critical,digitalSignature");
      add(NID_ext_key_usage, "serverAuth");
      add(NID_subject_alt_name, altNames);
      add(NID_authority_key_identifier, "keyid");
    }
    X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256());
    return cert;
  }

  TestCertificates() {
    TestCertificates& out = *this;
    char pattern[] = "/tmp/kvo-tls.XXXXXX";
    out.dir = ::mkdtemp(pattern);
    constexpr long kDay = 86400;
    EVP_PKEY* caKey = newKey();
    X509* ca = sign(caKey, "Kvo Test CA", nullptr, nullptr, nullptr, -kDay, 30 * kDay, 1);
    EVP_PKEY* otherKey = newKey();
    X509* other = sign(otherKey, "Kvo Other CA", nullptr, nullptr, nullptr, -kDay, 30 * kDay, 2);
    EVP_PKEY* serverKey = newKey();
    const char* rightNames = "DNS:localhost,IP:127.0.0.1,IP:::1";
    X509* good = sign(serverKey, "localhost", ca, caKey, rightNames, -kDay, 30 * kDay, 3);
    X509* wrong =
        sign(serverKey, "mail.other.example", ca, caKey, "DNS:mail.other.example", -kDay, 30 * kDay, 4);
    X509* expired = sign(serverKey, "localhost", ca, caKey, rightNames, -3 * kDay, -kDay, 5);
    out.caFile = out.dir + "/ca.crt";
    out.otherCaFile = out.dir + "/other-ca.crt";
    out.keyFile = out.dir + "/server.key";
    out.goodCert = out.dir + "/good.crt";
    out.wrongNameCert = out.dir + "/wrong-name.crt";
    out.expiredCert = out.dir + "/expired.crt";
    writePem(out.caFile, ca);
    out.caDirectory = out.dir + "/ca.d";
    std::filesystem::create_directory(out.caDirectory);
    char hashed[32];
    std::snprintf(hashed, sizeof hashed, "/%08lx.0", X509_subject_name_hash(ca));
    writePem(out.caDirectory + hashed, ca);
    writePem(out.otherCaFile, other);
    writePem(out.goodCert, good);
    writePem(out.wrongNameCert, wrong);
    writePem(out.expiredCert, expired);
    FILE* f = std::fopen(out.keyFile.c_str(), "w");
    PEM_write_PrivateKey(f, serverKey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    for (X509* cert : {ca, other, good, wrong, expired}) X509_free(cert);
    for (EVP_PKEY* key : {caKey, otherKey, serverKey}) EVP_PKEY_free(key);
  }
};

// ScriptedPeer (scripted_peer.h) with a few steps more, StartTls above all,
// after which every step goes through TLS. finish() returns every byte the
// client sent, the cleartext ones and the decrypted ones, in order.
class TlsScriptedPeer final : public ScriptedPeer {
 public:
  // Each byte in a TLS record (and a TCP segment) of its own.
  static Step sendBytewise(std::string bytes) { return extended(kSendBytewise, std::move(bytes)); }
  // One TLS record whose bytes reach the client in two TCP segments, the
  // second after a pause (never, when milliseconds is negative).
  static Step sendSplitRecord(std::string bytes, int milliseconds) {
    return extended(kSendSplitRecord, std::move(bytes), milliseconds);
  }
  // close() sends close_notify (under TLS), then closes the socket; this
  // closes the socket only, without close_notify.
  static Step closeRaw() { return extended(kCloseRaw, {}); }
  static Step startTls() { return extended(kStartTls, {}); }

  struct Options {
    std::string certFile = TestCertificates::get().goodCert;
    int maxVersion = 0;  // 0: the library's newest
    int minVersion = 0;
  };

  explicit TlsScriptedPeer(std::vector<Step> steps) : TlsScriptedPeer(std::move(steps), Options()) {}
  TlsScriptedPeer(std::vector<Step> steps, Options options)
      : ScriptedPeer(std::move(steps), 5000, Deferred{}), options_(std::move(options)) {
    start();
  }
  ~TlsScriptedPeer() override { finish(); }
  TlsScriptedPeer(const TlsScriptedPeer&) = delete;
  TlsScriptedPeer& operator=(const TlsScriptedPeer&) = delete;

  // What came after the TLS handshake began (or nothing, when it never did).
  size_t tlsStartedAt = std::string::npos;
  bool handshakeDone = false;
  bool sawCloseNotify = false;
  std::string serverName;  // the SNI the client sent

 private:
  enum Extension { kSendBytewise = 1, kSendSplitRecord, kCloseRaw, kStartTls };
  static Step extended(Extension which, std::string bytes, int milliseconds = 0) {
    return {Step::Kind::Extended, std::move(bytes), milliseconds, 0, which};
  }

  void serving() override {
    // A client that hangs up makes the engine's socket writes fail with
    // EPIPE in this thread rather than end the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  }

  long long receiveSome(char* buffer, size_t size, int boundMs) override {
    const int most = static_cast<int>(size);
    if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return SSL_read(ssl_, buffer, most);
    pollfd entry{socket_, POLLIN, 0};
    if (::poll(&entry, 1, boundMs) <= 0) return -1;
    if (ssl_ == nullptr) return static_cast<long long>(::recv(socket_, buffer, size, 0));
    const int got = SSL_read(ssl_, buffer, most);
    if (got <= 0 && SSL_get_error(ssl_, got) == SSL_ERROR_ZERO_RETURN) sawCloseNotify = true;
    if (got <= 0 && SSL_get_error(ssl_, got) == SSL_ERROR_WANT_READ)
      return receiveSome(buffer, size, boundMs);
    return got;
  }

  bool sendAll(std::string_view bytes) override {
    if (ssl_ == nullptr) return ScriptedPeer::sendAll(bytes);
    return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
  }

  Played playOwn(const Step& step) override {
    if (step.kind == Step::Kind::Close) {
      if (ssl_ != nullptr) SSL_shutdown(ssl_);
      return Played::Closed;
    }
    if (step.kind != Step::Kind::Extended) return Played::NotMine;
    switch (step.extension) {
      case kSendBytewise:
        for (char c : step.bytes) sendOrNote(std::string_view(&c, 1));
        return Played::Next;
      case kSendSplitRecord:
        sendSplitRecord(step);
        return Played::Next;
      case kCloseRaw:
        return Played::Closed;
      case kStartTls:
        if (acceptTls()) return Played::Next;
        // Whatever the client sends after a failed handshake is read raw,
        // so that a test sees it.
        SSL_free(ssl_);
        ssl_ = nullptr;
        return Played::Stop;
      default:
        return Played::NotMine;
    }
  }

  void sendSplitRecord(const Step& step) {
    // The record is made into memory, then sent in two halves.
    BIO* socketBio = SSL_get_wbio(ssl_);
    BIO_up_ref(socketBio);
    BIO* memory = BIO_new(BIO_s_mem());
    SSL_set0_wbio(ssl_, memory);
    SSL_write(ssl_, step.bytes.data(), static_cast<int>(step.bytes.size()));
    char* record = nullptr;
    const auto size = static_cast<size_t>(BIO_get_mem_data(memory, &record));
    ::send(socket_, record, size / 2, MSG_NOSIGNAL);
    if (step.milliseconds >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(step.milliseconds));
      ::send(socket_, record + size / 2, size - size / 2, MSG_NOSIGNAL);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    }
    SSL_set0_wbio(ssl_, socketBio);
  }

  bool acceptTls() {
    tlsStartedAt = received_.size();
    context_ = SSL_CTX_new(TLS_server_method());
    if (options_.maxVersion != 0) {
      // An old protocol is only offered at the lowest security level.
      SSL_CTX_set_security_level(context_, 0);
      SSL_CTX_set_cipher_list(context_, "DEFAULT:@SECLEVEL=0");
      SSL_CTX_set_max_proto_version(context_, options_.maxVersion);
    }
    if (options_.minVersion != 0) SSL_CTX_set_min_proto_version(context_, options_.minVersion);
    if (SSL_CTX_use_certificate_file(context_, options_.certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, TestCertificates::get().keyFile.c_str(), SSL_FILETYPE_PEM) !=
            1) {
      problems.push_back("cannot load the certificate");
      return false;
    }
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, socket_);
    // The client's verdict ends a failed handshake; the peer then has nothing more to do.
    timeval bound{5, 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    handshakeDone = SSL_accept(ssl_) == 1;
    const char* name = SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name);
    if (name != nullptr) serverName = name;
    ERR_clear_error();
    return handshakeDone;
  }

  void scriptOver() override {
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (context_ != nullptr) SSL_CTX_free(context_);
  }

  Options options_;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
};

}  // namespace kvo::test
