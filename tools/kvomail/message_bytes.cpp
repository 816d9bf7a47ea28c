/*
 * Moves whole messages between files, memory and library handles as byte strings. Input is read
 * through os::File to its end and given to the parser in one piece. Output comes from library
 * getters that share one helper, which asks for the size first and then for the bytes.
 */
#include "message_bytes.h"

#include <cerrno>

#include "os.h"
#include "output.h"

namespace kvomail {

namespace {

bool readAll(os::File& file, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    size_t got = 0;
    if (!file.read(buffer, sizeof buffer, got)) return false;
    if (got == 0) return true;
    bytes.append(buffer, got);
  }
}

}  // namespace

bool readInput(const std::string& path, std::string& bytes) {
  bytes.clear();
  os::File file;
  if (path == "-") {
    file.useStandardInput();
  } else if (!file.openToRead(path, true)) {
    return false;
  }
  return readAll(file, bytes);
}

int32_t parseMessageBytes(const std::string& bytes, Message& out) {
  // The parser takes the length as int32_t, so 2147483647 bytes is the most that the cast below
  // can carry.
  if (bytes.size() > 0x7FFFFFFF) return EMAIL_ERR_INVALID_PARAMETER;
  return Kvo_EmailParseMessage(out.out(), bytes.data(), static_cast<int32_t>(bytes.size()));
}

namespace {

// A getter under the byte rule: the size first, then the bytes.
int32_t readBytes(int32_t(KVO_EMAIL_CALL* get)(MessageHandle*, void*, int32_t*), MessageHandle* message,
                  std::string& bytes) {
  int32_t length = 0;
  int32_t code = get(message, nullptr, &length);
  if (code != EMAIL_SUCCESS) return code;
  bytes.assign(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (bytes.empty()) return EMAIL_SUCCESS;
  int32_t size = length;
  code = get(message, bytes.data(), &size);
  if (code != EMAIL_SUCCESS) return code;
  // A second call that reports another size than the first counts as a failure, so a caller never
  // takes a partly filled buffer for the message.
  return size == length ? EMAIL_SUCCESS : EMAIL_ERR_FAILED;
}

}  // namespace

int32_t savedBytes(MessageHandle* message, std::string& bytes) {
  return readBytes(Kvo_EmailGetMessageText, message, bytes);
}

int32_t receivedBytes(MessageHandle* message, std::string& bytes) {
  return readBytes(Kvo_EmailGetRawMessageText, message, bytes);
}

std::string withUnixLineEnds(const std::string& bytes) { return toUnixLines(bytes); }

}  // namespace kvomail
