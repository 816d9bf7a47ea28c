#include "parse/message_files.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/last_error.h"
#include "core/line_ends.h"
#include "kvo_email.h"
#include "parse/header_access.h"
#include "parse/message_text.h"
#include "parse/received_text.h"
#include "platform/file_io.h"
#include "platform/output_file.h"

namespace kvo {

namespace {

template <class Object>
bool written(Object& object, platform::FileResult result) {
  return result == platform::FileResult::Ok ? true : fail(object, EMAIL_ERR_FAILED);
}

}  // namespace

bool saveParsedMessage(ParsedMessage& message, const char* path, bool replace) {
  if (path == nullptr) return fail(message, EMAIL_ERR_INVALID_PARAMETER);
  platform::OutputFile file;
  if (file.create(path, replace) != platform::FileResult::Ok) return fail(message, EMAIL_ERR_FAILED);
  // The short pieces are gathered; bodies are written from where they stand,
  // so the text is never copied whole.
  constexpr size_t kGathered = 65536;
  std::string pending;
  bool ok = true;
  auto flush = [&] {
    if (ok && !pending.empty()) ok = file.write(pending) == platform::FileResult::Ok;
    pending.clear();
  };
  reserialiseInto(message, [&](std::string_view piece, bool lasting) {
    if (!ok) return;
    if (lasting && piece.size() >= kGathered / 16) {
      flush();
      ok = ok && file.write(piece) == platform::FileResult::Ok;
      return;
    }
    pending += piece;
    if (pending.size() >= kGathered) flush();
  });
  flush();
  // Without a commit the target stays as it was.
  return ok && file.commit() == platform::FileResult::Ok ? true : fail(message, EMAIL_ERR_FAILED);
}

bool loadMessage(ParsedMessage& message, const char* path) {
  message.setRawText(std::nullopt);
  message.receivedText.reset();
  message.readFromLfText = false;
  message.receivedInCrLfForm = false;
  message.parse(true);
  if (path == nullptr) return fail(message, EMAIL_ERR_INVALID_PARAMETER);
  platform::FileBytes bytes;
  if (platform::readWholeFile(path, bytes) != platform::FileResult::Ok)
    return fail(message, EMAIL_ERR_FAILED);
  if (bytes.size == 0) return true;
  parseReceivedText(message, std::move(bytes.data), bytes.size);
  return true;
}

bool saveReceivedText(ParsedMessage& message, const char* path, bool replace) {
  if (path == nullptr) return fail(message, EMAIL_ERR_INVALID_PARAMETER);
  if (!message.receivedInCrLfForm) {
    const std::string_view bytes = message.receivedText ? std::string_view(*message.receivedText) : "";
    return written(message, platform::writeWholeFile(path, bytes, replace));
  }
  // Kept in CR LF form: the LF bytes are made block by block on the way out,
  // never whole.
  platform::OutputFile file;
  if (file.create(path, replace) != platform::FileResult::Ok) return fail(message, EMAIL_ERR_FAILED);
  constexpr size_t kBlock = size_t{1} << 18;
  const std::string_view text = *message.receivedText;
  std::string block;
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.size(), start + kBlock);
    if (end < text.size() && text[end - 1] == '\r' && text[end] == '\n') ++end;  // a CR LF stays whole
    block.clear();
    appendLfForm(text.substr(start, end - start), block);
    if (file.write(block) != platform::FileResult::Ok) return fail(message, EMAIL_ERR_FAILED);
    start = end;
  }
  return written(message, file.commit());
}

bool saveEntityContent(MimeEntity& entity, const char* path, bool replace) {
  if (path == nullptr) return fail(entity, EMAIL_ERR_FAILED);
  const bool ok = written(entity, platform::writeWholeFile(path, decodedBody(entity), replace));
  // The file holds the bytes now; a size asked for before need not keep them.
  releaseDecodedBody(entity);
  return ok;
}

}  // namespace kvo
