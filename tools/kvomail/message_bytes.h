#pragma once
// Whole messages as bytes: read from a file or standard input, parsed from memory, and the bytes a
// retrieved message arrived as.
#include <cstdint>
#include <string>

#include "library.h"

namespace kvomail {

// The whole of path, or of standard input for "-". False with errno set.
bool readInput(const std::string& path, std::string& bytes);

// Parses message text held in memory into a parsed message.
int32_t parseMessageBytes(const std::string& bytes, Message& out);

// The text of a retrieved message as the server sent it (unstuffed, line ends as received).
int32_t receivedBytes(MessageHandle* message, std::string& bytes);

// The text the library saves for a message of any kind (a composed one written out).
int32_t savedBytes(MessageHandle* message, std::string& bytes);

// CR LF (and a lone CR) become LF, as local mail stores hold messages.
std::string withUnixLineEnds(const std::string& bytes);

}  // namespace kvomail
