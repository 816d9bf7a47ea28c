#include "transport/dot_unstuffing.h"

#include <cstring>

namespace kvo {

size_t DotUnstuffer::feed(std::string_view input, char* out) {
  if (input.empty()) return 0;
  const char* const data = input.data();
  const size_t size = input.size();
  // A dot starts a line when CR LF stands before it, in this piece or across
  // the joint with the last one. The search goes from dot to dot: message
  // text has few of them (base64 none), so it runs at memory speed instead
  // of stopping at every line.
  const auto startsLine = [&](size_t dot) {
    if (dot >= 2) return data[dot - 2] == '\r' && data[dot - 1] == '\n';
    if (dot == 1) return lastCr_ && data[0] == '\n';
    return lineStart_;
  };
  size_t written = 0;
  size_t from = 0;
  size_t at = 0;
  while (at < size) {
    const void* found = std::memchr(data + at, '.', size - at);
    if (found == nullptr) break;
    const auto dot = static_cast<size_t>(static_cast<const char*>(found) - data);
    at = dot + 1;
    if (!startsLine(dot)) continue;
    std::memmove(out + written, data + from, dot - from);
    written += dot - from;
    from = dot + 1;
  }
  // The state is read before the last move, which may overwrite these bytes.
  const bool lastByteMoves = from < size;
  lineStart_ = lastByteMoves && (size - from >= 2 ? data[size - 2] == '\r' && data[size - 1] == '\n'
                                                  : lastCr_ && size == 1 && data[0] == '\n');
  lastCr_ = lastByteMoves && data[size - 1] == '\r';
  std::memmove(out + written, data + from, size - from);
  written += size - from;
  return written;
}

}  // namespace kvo
