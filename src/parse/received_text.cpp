#include "parse/received_text.h"

#include <memory>
#include <utility>

#include "core/line_ends.h"

namespace kvo {

void parseReceivedText(ParsedMessage& message, std::string&& text) {
  auto crlf = crlfFormOf(text);
  message.readFromLfText = crlf.has_value();
  if (crlf) {
    message.receivedText = std::make_shared<const std::string>(std::move(text));
    message.takeRawText(std::move(*crlf));
  } else {
    message.receivedText = std::make_shared<const std::string>(text);
    message.takeRawText(std::move(text));
  }
  message.parse(true);
}

std::string enclosedReceivedText(const ParsedMessage& outer, std::string_view body) {
  if (!outer.readFromLfText) return std::string(body);
  // The outer text had LF line ends, which its parse took as CR LF: give them back.
  std::string out;
  out.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
    out += body[i];
  }
  return out;
}

}  // namespace kvo
