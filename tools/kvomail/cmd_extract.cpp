// kvomail extract FILE.eml [-d DIR]: every attachment, decoded, and every enclosed message as .eml.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "commands.h"
#include "library.h"
#include "names.h"
#include "options.h"
#include "os.h"
#include "output.h"

namespace kvomail {

namespace {

const char* const kHelp =
    "Usage: kvomail extract [-d DIR] FILE.eml\n"
    "\n"
    "Saves every attachment of the message, at any depth, decoded, under its file name, and every\n"
    "enclosed message as a .eml file holding its bytes as they stand in the message. Existing files are "
    "never replaced: a taken name gets a number\n"
    "(report-1.pdf). Names from the message are cleaned so that nothing lands outside DIR.\n"
    "Prints each file written, with its size.\n"
    "\n"
    "  -d, --dir DIR  where to save (default: the current directory; created when missing)\n"
    "  -h, --help     show this help\n";

// Gives 0 when the size cannot be read: the file has been saved by then, and a missing size should
// not turn that into a failure.
uint64_t fileSize(const std::string& path) {
  uint64_t size = 0;
  return os::fileSize(path, size) ? size : 0;
}

void printWritten(const std::string& path) {
  const uint64_t size = fileSize(path);
  std::printf("%s (%llu %s)\n", displayText(path).c_str(), static_cast<unsigned long long>(size),
              size == 1 ? "byte" : "bytes");
}

// Only text is lowered, so prefix must be given in lower case. "Message/RFC822; x=y" matches
// "message/rfc822".
bool startsWithNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i] != '\0'; ++i) {
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Deeper parts are not looked into; real mail stays far below.
constexpr int kMaxDepth = 32;

// Shared by the whole recursion. Both counters run on across depths, so fallback names such as
// message-2 do not start over inside a nested multipart.
struct Walk {
  std::string dir;
  bool lfText = false;  // the message file has LF line ends
  int attachments = 0;
  int messages = 0;
};

int saveFile(const Walk& walk, const std::string& name,
             const std::function<int32_t(const std::string&)>& save) {
  std::string path;
  // path receives the name that was tried, which differs from the proposed one when that was
  // taken; the error and the printed line use it for that reason.
  const int32_t code = saveWithoutOverwriting(walk.dir, name, save, path);
  if (code != EMAIL_SUCCESS) return reportMailError("extract: saving '" + path + "'", code);
  printWritten(path);
  return kExitOk;
}

// An enclosed message, saved as the bytes it has inside the outer message.
int saveEnclosed(MessageHandle* entity, Walk& walk) {
  std::string text;
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetRawMimeEntityBody(entity, b, l); }, text);
  if (walk.lfText) {
    // The library reads an LF file as CR LF; give the enclosed message its line ends back.
    std::string lf;
    lf.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      // Drops a CR only when an LF follows: "a\r\nb\rc" becomes "a\nb\rc", with the lone CR kept.
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    }
    text = std::move(lf);
  }
  Message enclosed;
  const int32_t code = Kvo_EmailParseMessage(enclosed.out(), text.data(), static_cast<int32_t>(text.size()));
  if (code != EMAIL_SUCCESS) return reportMailError("extract: reading an enclosed message", code);
  std::string subject;
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetSubjectUtf8(enclosed.get(), b, l); }, subject);
  if (subject.size() > 60) {
    // Steps back while the first byte cut off is a UTF-8 continuation byte. With a two-byte
    // character at offsets 59 and 60, keep goes from 60 to 59 and the character is dropped whole.
    size_t keep = 60;
    while (keep > 0 && (static_cast<unsigned char>(subject[keep]) & 0xC0) == 0x80) --keep;
    subject.resize(keep);
  }
  // The counter goes up even when the subject supplies the name, so the number tells the position
  // among the enclosed messages: the third one without a subject of its own is message-3.
  const std::string name = safeFileName(subject, "message-" + std::to_string(++walk.messages)) + ".eml";
  return saveFile(walk, name, [&](const std::string& p) {
    return Kvo_EmailSaveRawMessage(enclosed.get(), p.c_str(), 0);
  });
}

// Every part at any depth: enclosed messages as .eml files, every part that is not the text of
// the message (a part with a file name, an attachment, or one that is not text) as a file.
int walkParts(MessageHandle* parent, bool digest, int depth, Walk& walk) {
  int32_t count = 0;
  int32_t code = Kvo_EmailGetMimeEntitiesCount(parent, &count);
  if (code != EMAIL_SUCCESS) return reportMailError("extract: counting parts", code);
  for (int32_t i = 0; i < count; ++i) {
    Message entity;
    code = Kvo_EmailGetMimeEntity(parent, entity.out(), i);
    if (code != EMAIL_SUCCESS) return reportMailError("extract: part " + std::to_string(i + 1), code);
    MessageHandle* e = entity.get();
    const std::string type = contentType(e);
    if (startsWithNoCase(type, "multipart/")) {
      // A multipart found at the limit is passed over and the walk goes on with the next part,
      // which bounds the recursion on deeply nested input.
      if (depth < kMaxDepth) {
        const int status = walkParts(e, startsWithNoCase(type, "multipart/digest"), depth + 1, walk);
        if (status != kExitOk) return status;
      }
      continue;
    }
    // Inside multipart/digest a part without a Content-Type is a message by the MIME rules, while
    // elsewhere it counts as plain text; hence the flag handed down from the parent.
    if (startsWithNoCase(type, "message/rfc822") || (digest && type.empty())) {
      if (const int status = saveEnclosed(e, walk); status != kExitOk) return status;
      continue;
    }
    std::string disposition;
    readString([&](char* b, int32_t* l) { return Kvo_EmailGetDispositionType(e, b, l); }, disposition);
    const std::string proposed = partFileName(e);
    const bool text = type.empty() || startsWithNoCase(type, "text/");
    // Skips the readable body. Unnamed text/plain is skipped, text/plain with a file name or
    // marked as attachment is saved, and image/png is saved even without a name.
    if (text && proposed.empty() && !startsWithNoCase(disposition, "attachment")) continue;
    // Counts named parts too, so an unnamed part after one named part becomes attachment-2.bin.
    ++walk.attachments;
    const std::string name =
        safeFileName(proposed, "attachment-" + std::to_string(walk.attachments) + ".bin");
    const int status =
        saveFile(walk, name, [&](const std::string& p) { return Kvo_EmailSaveAttachment(e, p.c_str(), 0); });
    if (status != kExitOk) return status;
  }
  return kExitOk;
}

}  // namespace

int runExtract(int argc, char** argv) {
  const std::vector<OptionRule> rules = {{"dir", 'd', Arity::Value, false}};
  ParsedOptions options;
  std::string error;
  if (!parseOptions(rules, argc, argv, options, error)) return reportUsage("extract", error);
  if (options.has("help")) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (options.positionals().size() != 1) return reportUsage("extract", "expected one message file");
  const std::string& file = options.positionals()[0];
  const std::string dir = options.has("dir") ? options.value("dir") : ".";
  if (dir.empty()) return reportUsage("extract", "--dir needs a directory");

  Message message;
  if (const int status = loadMessageFile("extract", file, message); status != kExitOk) return status;
  // Done after the message has loaded, so a wrong file name leaves no new directory behind.
  if (!makeDirectories(dir)) return reportSystemError("extract: creating '" + dir + "'", errno);
  Walk walk;
  walk.dir = dir;
  const std::string raw = rawMessageText(message.get());
  const size_t lf = raw.find('\n');
  // The first line end speaks for the whole file. The test for lf == 0 keeps raw[lf - 1] from
  // reading before the start when the file begins with an empty line.
  walk.lfText = lf != std::string::npos && (lf == 0 || raw[lf - 1] != '\r');
  return walkParts(message.get(), startsWithNoCase(contentType(message.get()), "multipart/digest"), 1, walk);
}

}  // namespace kvomail
