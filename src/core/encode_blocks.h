#pragma once
// Blocks of bytes at a time for the base64 encoder's whole lines: 57 bytes
// into 76 characters with AVX2, on processors that have it (chosen when the
// program runs); elsewhere no line is encoded here and the encoder works a
// few bytes at a time.
#include <cstddef>

namespace kvo::encode_blocks {

// Encodes lines whole lines of 57 bytes from in, each as its 76 characters
// and CR LF, at out (78 characters of room a line). Returns how many it
// encoded: lines, or 0 where the processor lacks the instructions. Reads no
// byte outside the lines.
size_t encodeBase64Lines(const unsigned char* in, size_t lines, char* out);

// Whether encodeBase64Lines may use the blocks at all (yes unless turned
// off); the tests turn it off to check the encoder's own path on any
// processor.
void allowBlocks(bool allow);

}  // namespace kvo::encode_blocks
