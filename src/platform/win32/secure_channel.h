#pragma once
// A TLS client on the system's own engine (Schannel), on bytes only: the
// caller carries the encrypted bytes between it and the connection, so every
// wait and time-out stays the caller's. No Windows header here, so that the
// transport layer can hold one.
#include <memory>
#include <string>
#include <string_view>

namespace kvo::platform::win32 {

// What a failed step means for the session.
enum class ChannelFailure {
  None,
  Certificate,  // the peer's certificate was refused (chain, name, dates, use)
  Tls,          // the engine, the trust settings or the peer's handshake failed
  NoMemory,
};

struct ChannelOutcome {
  ChannelFailure failure = ChannelFailure::None;
  std::string text;  // words for a failure; empty otherwise
  bool ok() const { return failure == ChannelFailure::None; }
};

enum class ChannelStep {
  Done,       // the handshake is complete
  NeedInput,  // more bytes from the peer are needed (send the output first)
  Failed,     // see the outcome; the output may hold an alert worth sending
};

enum class Unwrapped {
  Data,       // plain text appended (maybe none: a record without any)
  NeedInput,  // no complete record in the input
  Closed,     // the peer ended the TLS session
  Failed,     // a broken or forged record
};

class SecureChannel {
 public:
  SecureChannel();
  ~SecureChannel();
  SecureChannel(const SecureChannel&) = delete;
  SecureChannel& operator=(const SecureChannel&) = delete;

  // The credentials for a client of host, TLS 1.2 or later. The PEM
  // certificates of caFile and of the files in caDirectory replace the
  // system's roots when either is given; verify false skips every check of
  // the peer's certificate.
  ChannelOutcome open(const std::string& host, const std::string& caFile, const std::string& caDirectory,
                      bool verify);

  // One step of the handshake: consumes from input what the engine used and
  // appends to output what must go to the peer. Bytes after the handshake's
  // last message stay in input. On Done the peer's certificate is checked.
  ChannelStep handshake(std::string& input, std::string& output, ChannelOutcome& outcome);

  // Protocol, cipher and the peer's certificate in words.
  std::string describe() const;

  // Appends data as records to output; false when the engine failed.
  bool encrypt(std::string_view data, std::string& output);

  // Decrypts the complete records at the start of input into plain, removing
  // them from input. A key update or ticket that needs an answer appends it
  // to output.
  Unwrapped decrypt(std::string& input, std::string& plain, std::string& output);

  // Appends the close_notify alert to output.
  void shutdown(std::string& output);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kvo::platform::win32
