#include "transport/dot_unstuffing.h"

#include <cstring>

namespace kvo {

size_t DotUnstuffer::feed(std::string_view input, char* out) {
  size_t written = 0;
  size_t at = 0;
  while (at < input.size()) {
    if (lineStart_ && input[at] == '.') {
      ++at;
      lineStart_ = false;
      lastCr_ = false;
      continue;
    }
    size_t end = 0;
    if (lastCr_ && input[at] == '\n') {
      end = at + 1;  // a CR LF across two pieces
    } else {
      const size_t mark = input.find("\r\n.", at);
      end = mark == std::string_view::npos ? input.size() : mark + 2;
    }
    const size_t run = end - at;
    // The state is read first: in place, the move overwrites these bytes.
    lineStart_ = run >= 2 ? input.substr(end - 2, 2) == "\r\n" : lastCr_ && input[at] == '\n';
    lastCr_ = input[end - 1] == '\r';
    std::memmove(out + written, input.data() + at, run);
    written += run;
    at = end;
  }
  return written;
}

}  // namespace kvo
