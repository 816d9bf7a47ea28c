#pragma once
// Writing a parsed message (or any split entity) back out as message text.
#include <functional>
#include <string_view>

#include "core/owned_string.h"
#include "parse/mime_entity.h"

namespace kvo {

// The preamble written before the first part of every multipart body we write.
inline constexpr std::string_view MIME_PREAMBLE_NOTE =
    "Note: This message is in MIME format. If you are reading this note,\r\n"
    "then your mail reader doesn't understand messages in this format, and\r\n"
    "so, some or all of this message may not be readable.\r\n";

// The text of message: its headers, the empty line, then its one entity's
// body, or its parts between boundary lines when its body was split into
// parts. message is not changed.
TextBuffer reserialise(const MultipartEntity& message);

// The same text in pieces, in order; lasting marks a piece that is a view of
// message's own text (a body), valid as long as message is, which a caller
// may keep instead of copying.
using TextPieceSink = std::function<void(std::string_view piece, bool lasting)>;
void reserialiseInto(const MultipartEntity& message, const TextPieceSink& sink);
size_t reserialisedSize(const MultipartEntity& message);

}  // namespace kvo
