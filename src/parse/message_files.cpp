#include "parse/message_files.h"

#include <string>
#include <utility>

#include "core/last_error.h"
#include "kvo_email.h"
#include "parse/header_access.h"
#include "parse/message_text.h"
#include "parse/received_text.h"
#include "platform/file_io.h"

namespace kvo {

namespace {

template <class Object>
bool written(Object& object, platform::FileResult result) {
  return result == platform::FileResult::Ok ? true : fail(object, EMAIL_ERR_FAILED);
}

}  // namespace

bool saveParsedMessage(ParsedMessage& message, const char* path, bool replace) {
  if (path == nullptr) return fail(message, EMAIL_ERR_INVALID_PARAMETER);
  return written(message, platform::writeWholeFile(path, reserialise(message), replace));
}

bool loadMessage(ParsedMessage& message, const char* path) {
  message.setRawText(std::nullopt);
  message.receivedText.reset();
  message.readFromLfText = false;
  message.parse(true);
  if (path == nullptr) return fail(message, EMAIL_ERR_INVALID_PARAMETER);
  std::string text;
  if (platform::readWholeFile(path, text) != platform::FileResult::Ok) return fail(message, EMAIL_ERR_FAILED);
  if (text.empty()) return true;
  parseReceivedText(message, std::move(text));
  return true;
}

bool saveReceivedText(ParsedMessage& message, const char* path, bool replace) {
  if (path == nullptr) return fail(message, EMAIL_ERR_INVALID_PARAMETER);
  const std::string_view bytes = message.receivedText ? std::string_view(*message.receivedText) : "";
  return written(message, platform::writeWholeFile(path, bytes, replace));
}

bool saveEntityContent(MimeEntity& entity, const char* path, bool replace) {
  if (path == nullptr) return fail(entity, EMAIL_ERR_FAILED);
  const bool ok = written(entity, platform::writeWholeFile(path, decodedBody(entity), replace));
  // The file holds the bytes now; a size asked for before need not keep them.
  releaseDecodedBody(entity);
  return ok;
}

}  // namespace kvo
