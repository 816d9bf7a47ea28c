#pragma once
// Reading an entity's texts in UTF-8: the subject with its encoded words
// decoded, parameters by RFC 2231 and RFC 2047, and a text body converted
// from its charset.
#include <optional>
#include <string>
#include <string_view>

#include "parse/mime_entity.h"

namespace kvo {

// The first Subject, unfolded and decoded; none without one.
std::optional<std::string> subjectUtf8(const MimeEntity& message);

// A parameter of the first Content-Type or Content-Disposition in UTF-8
// (parameter_values.h); none when the field or the parameter is missing.
std::optional<std::string> contentParameterUtf8(const MimeEntity& entity, std::string_view name);
std::optional<std::string> dispositionParameterUtf8(const MimeEntity& entity, std::string_view name);

// The disposition's "filename" in UTF-8, cleaned as Kvo_EmailGetAttachmentFilename cleans it.
std::optional<std::string> attachmentFileNameUtf8(const MimeEntity& entity);

// The body decoded by its transfer encoding and, for a text part (or one
// without a Content-Type), converted from its charset to UTF-8; bytes
// without a charset label read as UTF-8 when valid, else windows-1252.
// Other parts give their decoded bytes. A charset that cannot be converted
// fails with -19 in the entity's lastError, or, with keepUnknown, gives the
// decoded bytes unconverted. The text is kept with the entity, so a caller who
// asks for the size first converts once; the view lasts until the entity
// changes or releaseDecodedBodyUtf8().
bool decodedBodyUtf8(MimeEntity& entity, bool keepUnknown, std::string_view& out);
// Drops what the readers of the body keep, once a caller has the text.
void releaseDecodedBodyUtf8(const MimeEntity& entity);

}  // namespace kvo
