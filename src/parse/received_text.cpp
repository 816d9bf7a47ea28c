#include "parse/received_text.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/line_ends.h"
#include "platform/large_pages.h"

namespace kvo {

namespace {

// Bare LFs only: the CR LF form says all the bytes did, so it is kept alone.
bool onlyBareLfs(std::string_view text) {
  return firstLineEndIsBareLf(text) && text.find("\r\n") == std::string_view::npos;
}

void parseKeptInCrLfForm(ParsedMessage& message, SharedText crlf) {
  message.readFromLfText = true;
  message.receivedInCrLfForm = true;
  message.receivedText = std::move(crlf);
  message.shareRawText(message.receivedText);
  message.parse(true);
}

// The CR LF form of a large text of bare LFs only, made in steps while the
// steps already made are given back: the two are never held whole at once.
SharedText crlfFormGivingBack(char* text, size_t size) {
  const auto lfs = static_cast<size_t>(std::count(text, text + size, '\n'));
  std::string out;
  out.reserve(size + lfs);
  platform::preferLargePages(out.data(), out.capacity());
  constexpr size_t kStep = size_t{1} << 20;
  for (size_t at = 0; at < size;) {
    const size_t end = std::min(size, at + kStep);
    appendCrLfForm(std::string_view(text + at, end - at), out);
    platform::givePagesBack(text + at, end - at);
    at = end;
  }
  return SharedText(std::move(out));
}

void parseReceived(ParsedMessage& message, SharedText received) {
  if (onlyBareLfs(*received)) {
    auto crlf = crlfFormOf(*received);
    received.reset();
    parseKeptInCrLfForm(message, SharedText(std::move(*crlf)));
    return;
  }
  // A text with CR LF and bare LFs both is kept as it came, beside its parse.
  auto crlf = crlfFormOf(*received);
  message.readFromLfText = crlf.has_value();
  message.receivedInCrLfForm = false;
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
  constexpr size_t kLarge = size_t{4} << 20;
  if (size >= kLarge && onlyBareLfs(std::string_view(block.get(), size))) {
    SharedText crlf = crlfFormGivingBack(block.get(), size);
    block.reset();
    parseKeptInCrLfForm(message, std::move(crlf));
    return;
  }
  parseReceived(message, SharedText(std::move(block), size));
}

SharedText enclosedReceivedText(const ParsedMessage& outer, const SharedText& body) {
  if (!outer.readFromLfText || outer.receivedInCrLfForm) return body;
  // The outer text had LF line ends, which its parse took as CR LF: give them back.
  std::string out;
  out.reserve(body->size());
  appendLfForm(*body, out);
  return out;
}

std::string_view receivedBytes(const ParsedMessage& message, std::string& scratch) {
  if (!message.receivedText) return {};
  if (!message.receivedInCrLfForm) return *message.receivedText;
  scratch.clear();
  scratch.reserve(message.receivedText->size());
  appendLfForm(*message.receivedText, scratch);
  return scratch;
}

}  // namespace kvo
