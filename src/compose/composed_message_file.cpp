// Saving a composed message to a file.
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "compose/composed_message.h"
#include "core/last_error.h"
#include "kvo_email.h"
#include "platform/output_file.h"

namespace kvo {

namespace {

// A file takes larger writes than a socket: fewer calls, and a chunk with the
// bytes it is encoded from still fits in the cache.
constexpr size_t kFileChunk = size_t{256} << 10;

}  // namespace

bool ComposedMessage::saveToFile(const char* fileName, bool overwrite) {
  if (fileName == nullptr) return fail(*this, EMAIL_ERR_INVALID_PARAMETER);
  // A name already taken is refused before anything is written; a writer
  // that fails leaves no file and the target as it was.
  platform::OutputFile file;
  if (file.create(fileName, overwrite) != platform::FileResult::Ok) return fail(*this, EMAIL_ERR_FAILED);
  clearOutput();
  PlannedText plan;
  if (!planMessage(true, plan)) return false;
  // Written chunk by chunk as it is encoded: the whole text never exists.
  bool written = true;
  try {
    PlannedText::Reader reader(plan, kFileChunk);
    for (std::string_view chunk = reader.next(); written && !chunk.empty(); chunk = reader.next()) {
      written = file.write(chunk) == platform::FileResult::Ok;
    }
  } catch (const std::bad_alloc&) {
    return fail(*this, EMAIL_ERR_NO_MEMORY);
  }
  if (!written || file.commit() != platform::FileResult::Ok) return fail(*this, EMAIL_ERR_FAILED);
  return true;
}

bool ComposedMessage::saveAsUnsent(const char* fileName, bool overwrite) {
  // Without its mark the file would read as a message that was sent.
  if (!addHeader("X-Unsent", "1")) return false;
  return saveToFile(fileName, overwrite);
}

bool ComposedMessage::unsentText(std::string& text) {
  // The header that a save adds for good is added here only for this run.
  headers.push_back(HeaderField{"X-Unsent", "1"});
  struct Removed {
    std::vector<HeaderField>& headers;
    ~Removed() { headers.pop_back(); }
  } removed{headers};
  if (!writeMessage(true)) return false;
  text = std::move(outputText);
  clearOutput();
  return true;
}

}  // namespace kvo
