#pragma once
// Reading the headers and MIME fields of one entity (a message's own headers
// or a part's), and its body decoded. Nothing here changes the entity, apart
// from the decoded bytes its readers keep (decoded_body.h).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/owned_string.h"
#include "parse/mime_entity.h"

namespace kvo {

// The header names in the order of their first appearance, one for each name
// whatever its letter case, spelled as first written.
std::vector<std::string_view> distinctHeaderNames(const MimeEntity& entity);
// The index-th distinct name (a negative index counts as its absolute value),
// or none past the end.
std::optional<std::string_view> headerNameAt(const MimeEntity& entity, int32_t index);

// The type, subtype and a parameter of the first Content-Type, as written; no
// default when the header or the piece is missing.
OwnedString contentType(const MimeEntity& entity);
OwnedString contentSubtype(const MimeEntity& entity);
OwnedString contentParameter(const MimeEntity& entity, std::optional<std::string_view> name);

// The first Content-Description as stored (folding kept).
std::optional<std::string_view> contentDescription(const MimeEntity& entity);
// The first Content-Transfer-Encoding, normalised; no "7bit" default.
OwnedString transferEncoding(const MimeEntity& entity);

// The disposition type and a parameter of the first Content-Disposition, as
// written (a "filename" is not cleaned here).
OwnedString dispositionType(const MimeEntity& entity);
OwnedString dispositionParameter(const MimeEntity& entity, std::optional<std::string_view> name);

// The first Content-ID with its comments removed and unfolded; backslash
// escapes are left in (see resolveContentIdEscapes).
OwnedString contentId(const MimeEntity& entity);
// Resolves the backslash escapes of a Content-ID read by contentId. The
// interface resolves them only once the text fits the caller's buffer: the
// size a caller is told to provide is that of the unresolved text.
void resolveContentIdEscapes(std::string& id);

// The body text, undecoded.
std::optional<std::string_view> rawBody(const MimeEntity& entity);

// The body decoded by its transfer encoding: base64 and quoted-printable are
// decoded; any other encoding gives the body text as it stands. Empty without
// a body. The view lasts until the entity changes or releaseDecodedBody().
std::string_view decodedBody(const MimeEntity& entity);
// The same, as text: up to the first NUL byte; absent without a body.
std::optional<std::string_view> decodedBodyText(const MimeEntity& entity);
// Drops the decoded bytes kept for the entity, once a caller has them.
void releaseDecodedBody(const MimeEntity& entity);

}  // namespace kvo
