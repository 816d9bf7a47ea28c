#pragma once
// A parsed message made from the text it was received or read as: the one
// place where a text in the platform's LF convention is taken as CR LF.
#include <cstddef>
#include <memory>
#include <string>

#include "parse/parsed_message.h"

namespace kvo {

// Replaces everything message held by the parse of text. A text whose first
// line end is a bare LF is parsed with every bare LF taken as CR LF; any
// other text is parsed byte for byte. The text itself is kept as the
// message's receivedText.
void parseReceivedText(ParsedMessage& message, std::string&& text);
// The same for a text in a block of size bytes, taken over.
void parseReceivedText(ParsedMessage& message, std::unique_ptr<char[]> block, size_t size);

// The received bytes of an enclosed message whose text (as parsed, CR LF)
// is body, inside outer: in outer's own line-end convention, or body itself
// when outer keeps its bytes in CR LF form (the enclosed message then does too).
SharedText enclosedReceivedText(const ParsedMessage& outer, const SharedText& body);

// The bytes message was made from: its receivedText, or for one kept in CR
// LF form, that text with its line ends made LF again, built in scratch.
std::string_view receivedBytes(const ParsedMessage& message, std::string& scratch);

}  // namespace kvo
