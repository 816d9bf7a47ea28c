#pragma once
// Base64 content-transfer encoding (RFC 2045 alphabet, "=" padding).
//
// Encoded text is broken into lines of 76 characters (19 groups) separated
// by CR LF; it never ends with CR LF. Decoding never fails: malformed text is
// decoded by fixed rules, so that every body yields some bytes:
// - a CR LF pair is skipped wherever it stands; every other byte, in the
//   alphabet or not (a space, a bare LF, "="), takes the next place in a
//   group of four;
// - of a group c0 c1 c2 c3, each adjacent pair of alphabet characters
//   (c0 c1, c1 c2, c2 c3) gives one byte, so "=" or a stray byte only loses
//   the bytes it touches;
// - an incomplete group at the end gives the bytes of its adjacent pairs,
//   except after a complete group that ended in "=", when it is ignored.
// Decoded bytes may contain NUL; the size of the result is authoritative.
//
// Each call allocates its output once, sized from the input length.
// Allocation failure throws std::bad_alloc.
#include <cstddef>
#include <string>
#include <string_view>

namespace kvo {

std::string encodeBase64(std::string_view bytes);
// Appends the encoded text of bytes to out (growing out at most once).
void appendBase64(std::string_view bytes, std::string& out);
// The length of the encoded text of count bytes, for sizing a buffer up front.
size_t base64EncodedSize(size_t count);
// Writes the encoded text of bytes to out, which has room for
// base64EncodedSize(bytes.size()) characters; returns the end of it.
char* encodeBase64Into(std::string_view bytes, char* out);

std::string decodeBase64(std::string_view text);
// The same into out, replacing its content and reusing its capacity, for
// callers that decode many bodies into one buffer.
void decodeBase64(std::string_view text, std::string& out);

// The number of bytes text decodes to, without decoding it anywhere.
size_t decodedBase64Size(std::string_view text);
// Decodes text into out, which has room bytes; room must be at least
// decodedBase64Size(text). Returns the number of bytes written; bytes of out
// past them (within room) may have been overwritten.
size_t decodeBase64Into(std::string_view text, char* out, size_t room);

}  // namespace kvo
