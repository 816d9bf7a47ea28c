// Saving a composed message to a file.
#include "compose/composed_message.h"

#include <string>
#include <utility>
#include <vector>
#include "core/last_error.h"
#include "kvo_email.h"
#include "platform/output_file.h"

namespace kvo {

bool ComposedMessage::saveToFile(const char* fileName, bool overwrite) {
  if (fileName == nullptr) return fail(*this, EMAIL_ERR_INVALID_PARAMETER);
  // A name already taken is refused before anything is written; a writer
  // that fails leaves no file and the target as it was.
  platform::OutputFile file;
  if (file.create(fileName, overwrite) != platform::FileResult::Ok) return fail(*this, EMAIL_ERR_FAILED);
  if (!writeMessage(true)) return false;
  const bool written =
      file.write(outputText) == platform::FileResult::Ok && file.commit() == platform::FileResult::Ok;
  clearOutput();
  if (!written) return fail(*this, EMAIL_ERR_FAILED);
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
