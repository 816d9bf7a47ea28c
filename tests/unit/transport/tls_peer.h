#pragma once
// A scripted server that can switch to TLS mid-script, and the throwaway
// certificates it shows: a test CA, and server certificates for the right
// name, for another name, and one that has expired. Made fresh in a private
// directory for each test program, so no key outlives the run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// Like ScriptedPeer (scripted_peer.h), with one step more: StartTls, after
// which every step goes through TLS. received() holds every byte the client
// sent, the cleartext ones and the decrypted ones, in order.
class TlsScriptedPeer {
 public:
  struct Step {
    enum class Kind {
      Send,
      SendBytewise,
      SendSplitRecord,
      Expect,
      ExpectUpTo,
      Pause,
      Close,
      CloseRaw,
      StartTls
    } kind;
    std::string bytes;
    int milliseconds = 0;
  };
  static Step send(std::string bytes) { return {Step::Kind::Send, std::move(bytes)}; }
  // Each byte in a TLS record (and a TCP segment) of its own.
  static Step sendBytewise(std::string bytes) { return {Step::Kind::SendBytewise, std::move(bytes)}; }
  // One TLS record whose bytes reach the client in two TCP segments, the
  // second after a pause (never, when milliseconds is negative).
  static Step sendSplitRecord(std::string bytes, int milliseconds) {
    return {Step::Kind::SendSplitRecord, std::move(bytes), milliseconds};
  }
  static Step expect(std::string bytes) { return {Step::Kind::Expect, std::move(bytes)}; }
  static Step expectUpTo(std::string end) { return {Step::Kind::ExpectUpTo, std::move(end)}; }
  static Step pause(int milliseconds) { return {Step::Kind::Pause, {}, milliseconds}; }
  // close_notify (under TLS), then the socket.
  static Step close() { return {Step::Kind::Close, {}}; }
  // The socket only, without close_notify.
  static Step closeRaw() { return {Step::Kind::CloseRaw, {}}; }
  static Step startTls() { return {Step::Kind::StartTls, {}}; }

  struct Options {
    std::string certFile = TestCertificates::get().goodCert;
    int maxVersion = 0;  // 0: the library's newest
    int minVersion = 0;
  };

  explicit TlsScriptedPeer(std::vector<Step> steps) : TlsScriptedPeer(std::move(steps), Options()) {}
  TlsScriptedPeer(std::vector<Step> steps, Options options)
      : steps_(std::move(steps)), options_(std::move(options)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      problems.push_back("cannot listen");
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TlsScriptedPeer() { finish(); }
  TlsScriptedPeer(const TlsScriptedPeer&) = delete;
  TlsScriptedPeer& operator=(const TlsScriptedPeer&) = delete;

  uint16_t port() const { return port_; }

  const std::string& finish() {
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    return received_;
  }

  std::vector<std::string> problems;
  // What came after the TLS handshake began (or nothing, when it never did).
  size_t tlsStartedAt = std::string::npos;
  bool handshakeDone = false;
  bool sawCloseNotify = false;
  std::string serverName;  // the SNI the client sent

 private:
  int receiveSome(char* buffer, int size, int boundMs) {
    if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return SSL_read(ssl_, buffer, size);
    pollfd entry{socket_, POLLIN, 0};
    if (::poll(&entry, 1, boundMs) <= 0) return -1;
    if (ssl_ == nullptr) return static_cast<int>(::recv(socket_, buffer, static_cast<size_t>(size), 0));
    const int got = SSL_read(ssl_, buffer, size);
    if (got <= 0 && SSL_get_error(ssl_, got) == SSL_ERROR_ZERO_RETURN) sawCloseNotify = true;
    if (got <= 0 && SSL_get_error(ssl_, got) == SSL_ERROR_WANT_READ)
      return receiveSome(buffer, size, boundMs);
    return got;
  }

  bool readUntil(size_t size, int boundMs) {
    char buffer[65536];
    while (received_.size() < size) {
      const int got = receiveSome(buffer, sizeof buffer, boundMs);
      if (got <= 0) return false;
      received_.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }

  void sendBytes(std::string_view bytes) {
    const bool ok =
        ssl_ != nullptr
            ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size())
            : ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    if (!ok) problems.push_back("send failed");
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

  void serve() {
    // A client that hangs up makes the engine's socket writes fail with
    // EPIPE in this thread rather than end the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 10000) <= 0) {
      problems.push_back("no client came");
      return;
    }
    socket_ = ::accept(listener_, nullptr, nullptr);
    if (socket_ < 0) {
      problems.push_back("accept failed");
      return;
    }
    const int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    size_t expected = 0;
    bool closed = false;
    for (const Step& step : steps_) {
      if (step.kind == Step::Kind::Send) {
        sendBytes(step.bytes);
      } else if (step.kind == Step::Kind::SendSplitRecord) {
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
      } else if (step.kind == Step::Kind::SendBytewise) {
        for (char c : step.bytes) sendBytes(std::string_view(&c, 1));
      } else if (step.kind == Step::Kind::Expect) {
        const size_t from = expected;
        expected += step.bytes.size();
        if (!readUntil(expected, 5000) || received_.compare(from, step.bytes.size(), step.bytes) != 0) {
          problems.push_back("expected \"" + step.bytes + "\", got \"" +
                             received_.substr(std::min(from, received_.size())) + "\"");
          break;
        }
      } else if (step.kind == Step::Kind::ExpectUpTo) {
        size_t found = std::string::npos;
        while ((found = received_.find(step.bytes, expected)) == std::string::npos) {
          if (!readUntil(received_.size() + 1, 5000)) break;
        }
        if (found == std::string::npos) {
          problems.push_back("nothing ended with \"" + step.bytes + "\"");
          break;
        }
        expected = found + step.bytes.size();
      } else if (step.kind == Step::Kind::Pause) {
        std::this_thread::sleep_for(std::chrono::milliseconds(step.milliseconds));
      } else if (step.kind == Step::Kind::StartTls) {
        if (!acceptTls()) {
          // Whatever the client sends after a failed handshake is read raw,
          // so that a test sees it.
          SSL_free(ssl_);
          ssl_ = nullptr;
          break;
        }
      } else {
        if (step.kind == Step::Kind::Close && ssl_ != nullptr) SSL_shutdown(ssl_);
        closed = true;
        break;
      }
    }
    if (!closed) readUntil(SIZE_MAX, 5000);
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (context_ != nullptr) SSL_CTX_free(context_);
    ::close(socket_);
  }

  std::vector<Step> steps_;
  Options options_;
  int listener_ = -1;
  int socket_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::string received_;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
};

}  // namespace kvo::test
