#include "transport/pop3_reply.h"

#include "core/ascii.h"

namespace kvo {

namespace {

size_t skipSpaces(std::string_view text, size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

// The C library's decimal conversion, wrapping as an unsigned 32-bit value
// does.
uint32_t decimalAt(std::string_view text, size_t at) {
  const CDecimal number = readCDecimal(text, at);
  return number.negative ? 0u - number.wrapped : number.wrapped;
}

// Skips SP, reads the number that starts there and requires the SP that ends
// it; gives the position after that SP and any SP following it.
std::optional<size_t> leadingNumber(std::string_view range, uint32_t& number) {
  const size_t start = skipSpaces(range, 0);
  const size_t space = range.find(' ', start);
  if (start >= range.size() || space == std::string_view::npos) return std::nullopt;
  number = decimalAt(range, start);
  return skipSpaces(range, space);
}

}  // namespace

bool isPositivePop3Reply(std::string_view reply) {
  const size_t at = skipSpaces(reply, 0);
  if (reply.size() - at < 3) return false;
  return reply[at] == '+' && (reply[at + 1] == 'O' || reply[at + 1] == 'o') &&
         (reply[at + 2] == 'K' || reply[at + 2] == 'k');
}

std::string_view pop3StatusArguments(std::string_view reply) {
  const size_t at = skipSpaces(reply, 0) + 3;
  return at < reply.size() ? reply.substr(at) : std::string_view();
}

std::optional<Pop3Numbers> readPop3Numbers(std::string_view range) {
  Pop3Numbers numbers;
  const auto second = leadingNumber(range, numbers.first);
  if (!second || *second >= range.size()) return std::nullopt;
  numbers.second = decimalAt(range, *second);
  return numbers;
}

std::optional<Pop3NumberAndId> readPop3NumberAndId(std::string_view range) {
  Pop3NumberAndId entry;
  const auto idStart = leadingNumber(range, entry.number);
  if (!idStart || *idStart >= range.size()) return std::nullopt;
  size_t idEnd = *idStart;
  while (idEnd < range.size() && idEnd - *idStart < kPop3MaxIdLength && range[idEnd] >= 33 &&
         range[idEnd] <= 126) {
    ++idEnd;
  }
  entry.id.assign(range.substr(*idStart, idEnd - *idStart));
  return entry;
}

}  // namespace kvo
