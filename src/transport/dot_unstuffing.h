#pragma once
// Undoes the POP3 transparency of a multi-line reply: every line that begins
// with "." loses that first ".".
#include <cstddef>
#include <string_view>

namespace kvo {

// Takes the text in pieces of any size; the first byte fed starts a line.
class DotUnstuffer {
 public:
  // Writes the unstuffed form of input to out and returns the bytes written.
  // The output never runs ahead of the input, so out may be input.data()
  // itself, or any place at or before it in the same buffer.
  size_t feed(std::string_view input, char* out);

 private:
  bool lineStart_ = true;
  bool lastCr_ = false;
};

}  // namespace kvo
