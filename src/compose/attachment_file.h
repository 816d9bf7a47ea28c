#pragma once
// The file behind an attachment: read once when it is added, so that later
// changes to the file on disk do not change a message already composed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/owned_string.h"

namespace kvo {

// Kinds of AttachmentFile::appendEncoded.
inline constexpr int32_t kEncodeBase64 = 1;
inline constexpr int32_t kEncodeQuotedPrintable = 2;  // binary mode: CR and LF are data

struct AttachmentFile {
  OwnedString path;      // as given
  OwnedString fileName;  // last component of path, at most 511 characters
  std::string data;      // the file's bytes; empty for an empty file

  size_t size() const { return data.size(); }

  // Replaces everything by the file at path; false (and an empty record) when
  // path is null or the file cannot be opened, sized or read.
  bool loadFile(const char* path);

  // Appends the encoded form of data to out without an intermediate copy;
  // false (and nothing appended) for an unknown kind.
  bool appendEncoded(int32_t kind, std::string& out) const;
  // The exact length appendEncoded adds.
  size_t encodedSize(int32_t kind) const;
};

// The last component of path: the text after its last backslash or slash,
// or after a leading drive letter and colon when it has neither.
std::string fileNameOf(std::string_view path);

}  // namespace kvo
