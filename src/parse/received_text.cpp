#include "parse/received_text.h"

#include <memory>
#include <utility>

#include "core/line_ends.h"

namespace kvo {

namespace {

void parseReceived(ParsedMessage& message, SharedText received) {
  auto crlf = crlfFormOf(*received);
  message.readFromLfText = crlf.has_value();
  message.receivedText = std::move(received);
  if (crlf) {
    message.takeRawText(std::move(*crlf));
  } else {
    // One copy of the bytes: what was received is what is parsed.
    message.shareRawText(message.receivedText);
  }
  message.parse(true);
}

}  // namespace

void parseReceivedText(ParsedMessage& message, std::string&& text) {
  parseReceived(message, SharedText(std::move(text)));
}

void parseReceivedText(ParsedMessage& message, std::unique_ptr<char[]> block, size_t size) {
  parseReceived(message, SharedText(std::move(block), size));
}

SharedText enclosedReceivedText(const ParsedMessage& outer, const SharedText& body) {
  if (!outer.readFromLfText) return body;
  // The outer text had LF line ends, which its parse took as CR LF: give them back.
  const std::string_view text = *body;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace kvo
