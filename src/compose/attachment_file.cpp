/*
 * Reads an attached file whole into memory and appends its encoded form to an output string. After
 * loadFile has filled the record, encodedSize and appendEncoded work from data alone and must
 * branch on the same kinds with the same arguments, or the announced length would differ from what
 * is appended.
 */
#include "compose/attachment_file.h"

#include <string_view>

#include "core/base64.h"
#include "core/quoted_printable.h"
#include "platform/file_io.h"

namespace kvo {

namespace {

constexpr size_t kLongestFileName = 511;

}  // namespace

std::string fileNameOf(std::string_view path) {
  // "C:\docs/a.txt" gives "a.txt", since the later of either separator counts; a path ending in a
  // separator gives an empty name.
  const size_t separator = path.find_last_of("\\/");
  std::string_view name = path;
  if (separator != std::string_view::npos) {
    name = path.substr(separator + 1);
  } else if (path.size() >= 2 && path[1] == ':' &&
             ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    // "C:a.txt" becomes "a.txt".
    name = path.substr(2);
  }
  return std::string(name.substr(0, kLongestFileName));
}

bool AttachmentFile::loadFile(const char* newPath) {
  data.clear();
  data.shrink_to_fit();
  path.reset();
  fileName.reset();
  if (newPath == nullptr) return false;
  // Reading into a local keeps data empty when the read fails.
  std::string contents;
  if (platform::readWholeFile(newPath, contents) != platform::FileResult::Ok) return false;
  path = std::string(newPath);
  fileName = fileNameOf(newPath);
  data = std::move(contents);
  return true;
}

size_t AttachmentFile::encodedSize(int32_t kind) const {
  if (kind == kEncodeBase64) return base64EncodedSize(data.size());
  if (kind == kEncodeQuotedPrintable) return quotedPrintableEncodedSize(data, false);
  return 0;
}

bool AttachmentFile::appendEncoded(int32_t kind, std::string& out) const {
  if (kind == kEncodeBase64) {
    appendBase64(data, out);
  } else if (kind == kEncodeQuotedPrintable) {
    appendQuotedPrintable(data, out, false);
  } else {
    return false;
  }
  return true;
}

}  // namespace kvo
