#pragma once
// A free MIME entity of a composed message: a part the caller describes field
// by field instead of a body and attachments.
#include <cstdint>
#include <vector>

#include "core/header_field.h"
#include "core/owned_string.h"

namespace kvo {

// The entity's encoding when the caller asked for none of 7bit, base64 and
// quoted-printable: its text is written as it is and its own headers may say
// how it is encoded.
inline constexpr int32_t kEntityEncodingAsGiven = -1;

struct ComposedEntity {
  TextBuffer text;  // unencoded
  TextBuffer
      subtype;  // non-empty: text/subtype; empty: application/octet-stream unless a header says otherwise
  TextBuffer charset;                         // token or quoted string, may be empty
  int32_t encoding = kEntityEncodingAsGiven;  // 1 to 3, or kEntityEncodingAsGiven
  TextBuffer fileName;                        // token or quoted string, may be empty
  TextBuffer description;
  std::vector<HeaderField> headers;  // the caller's own headers, in the order added
  int32_t alternative = 0;           // any entity with it set makes the message multipart/alternative
};

}  // namespace kvo
