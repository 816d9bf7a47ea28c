#pragma once
// An attached file with the way it is written.
#include <cstdint>

#include "compose/attachment_file.h"
#include "core/owned_string.h"
#include "kvo_email.h"

namespace kvo {

struct ComposedAttachment {
  AttachmentFile file;
  int32_t encoding = ENCODING_BASE64;  // ENCODING_BASE64 or ENCODING_QUOTED_PRINTABLE
  TextBuffer displayName;              // written after "filename=": a token or a quoted string
  TextBuffer description;              // one line, may be empty
  TextBuffer contentType;              // "type/subtype"; empty: application/octet-stream
};

}  // namespace kvo
