#pragma once
// Quoted-printable content-transfer encoding (RFC 2045).
//
// Encoding escapes, as "=" and two upper-case hex digits, every byte below 33
// (SP and TAB included, so white space never ends a line), every byte above
// 126, "=", and the characters ! " # $ - @ [ \ ] ^ ` { | } ~ that some
// gateways alter. Lines are kept short with soft breaks ("=" CR LF): a line
// ended by a soft break holds at most 75 characters before its "=", a line
// ended by a hard break at most 76.
//
// In text mode every CR LF pair of the input is a line break of the text and
// is written as CR LF; any other CR or LF is escaped. In binary mode every
// byte is data, so CR LF becomes =0D=0A. The message writer uses text mode
// for bodies and binary mode for attachments.
//
// Decoding never fails; malformed text is decoded by fixed rules:
// - "=" as the last byte is kept as it is;
// - "=" and one hex digit not followed by another gives that digit's value
//   (0 to 15) as a byte, and the byte after it is decoded on its own;
// - "=" CR LF is a soft break and gives nothing;
// - "=" followed by anything else is kept with that byte, unchanged;
// - CR LF, SP, TAB and 33 to 126 are kept; every other byte (a bare CR or LF,
//   other control bytes, 127 and above) is dropped.
// White space before a line break is kept. Decoded bytes may contain NUL.
//
// Each call allocates its output once. The decoder sizes it by the input's
// length (no step writes more than it reads), so a result decoded from text
// dense with escapes keeps up to twice its size as spare capacity.
// Allocation failure throws std::bad_alloc.
#include <cstddef>
#include <string>
#include <string_view>

namespace kvo {

std::string encodeQuotedPrintable(std::string_view bytes, bool textMode = true);
// Appends the encoded text of bytes to out (growing out at most once).
void appendQuotedPrintable(std::string_view bytes, std::string& out, bool textMode = true);
// The length of the encoded text of bytes, for sizing a buffer up front.
size_t quotedPrintableEncodedSize(std::string_view bytes, bool textMode = true);

// Encodes a text piece by piece into bounded chunks; the pieces give
// exactly the text the whole-text functions give.
class QuotedPrintableEncoder {
 public:
  explicit QuotedPrintableEncoder(bool textMode) : textMode_(textMode) {}
  // Appends the encoded form of bytes from `from` up to upTo (bytes is the
  // whole text, looked at beyond upTo only to place line breaks) and moves
  // from to where encoding stopped: upTo, or one past it when a CR LF
  // straddled it.
  void encode(std::string_view bytes, size_t& from, size_t upTo, std::string& out);
  // The same into a buffer with roomFor(upTo - from) bytes; returns the end
  // of what it wrote.
  char* encodeInto(std::string_view bytes, size_t& from, size_t upTo, char* out);
  static size_t roomFor(size_t count);

 private:
  bool textMode_;
  size_t lineLength_ = 0;
};

// The encoded size of bytes and how many of its encoded lines begin with a
// dot (the first line counts when atLineStart), in one pass.
struct QuotedPrintableCount {
  size_t size = 0;
  size_t lineStartDots = 0;
};
QuotedPrintableCount countQuotedPrintable(std::string_view bytes, bool textMode, bool atLineStart);

std::string decodeQuotedPrintable(std::string_view text);
// The same into out, replacing its content and reusing its capacity, for
// callers that decode many bodies into one buffer.
void decodeQuotedPrintable(std::string_view text, std::string& out);

}  // namespace kvo
