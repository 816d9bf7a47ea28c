#include "compose/seven_bit_body.h"

#include <cstddef>

namespace kvo {

namespace {

constexpr size_t kLongestLine = 78;

}  // namespace

bool isSevenBitBody(std::string_view text) {
  size_t lineLength = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte > 127) return false;
    if (byte == '\r') {
      if (i + 1 == text.size() || text[i + 1] != '\n') return false;
      ++i;  // the LF of the pair
      lineLength = 0;
      continue;
    }
    if (byte == '\n') return false;  // not after a CR, or the pair above had taken it
    if (++lineLength > kLongestLine) return false;
  }
  return true;
}

}  // namespace kvo
