#pragma once
// Message files: a parsed message saved as message text, a message file
// loaded into a parsed message, and an entity's decoded content saved.
//
// Files are read and written whole. Saving creates a new file, or replaces
// an existing one only when asked to; a write that fails leaves on disk what
// was written. Failures leave -14 (no file name) or -5 (the file could not be
// made, opened, read or written) in the object's lastError.
#include "parse/mime_entity.h"
#include "parse/parsed_message.h"

namespace kvo {

bool saveParsedMessage(ParsedMessage& message, const char* path, bool replace);

// Replaces everything message held by the message in the file (a NUL byte
// ends the text). An empty file gives an empty message.
bool loadMessage(ParsedMessage& message, const char* path);

// Writes the entity's body decoded by its transfer encoding (as it stands for
// an encoding not known); an entity without a body gives an empty file.
// Writes the bytes message was made from (its receivedText; none: an empty file).
bool saveReceivedText(ParsedMessage& message, const char* path, bool replace);

bool saveEntityContent(MimeEntity& entity, const char* path, bool replace);

}  // namespace kvo
