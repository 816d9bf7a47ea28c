// kvomail extract FILE.eml [-d DIR]: every attachment, decoded, and every enclosed message as .eml.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "library.h"
#include "names.h"
#include "options.h"
#include "output.h"
#include "windows_shim.h"

namespace kvomail {

namespace {

const char* const kHelp =
    "Usage: kvomail extract [-d DIR] FILE.eml\n"
    "\n"
    "Saves every attachment of the message, decoded, under its file name, and every enclosed\n"
    "message as a .eml file. Existing files are never replaced: a taken name gets a number\n"
    "(report-1.pdf). Names from the message are cleaned so that nothing lands outside DIR.\n"
    "Prints each file written, with its size.\n"
    "\n"
    "  -d, --dir DIR  where to save (default: the current directory; created when missing)\n"
    "  -h, --help     show this help\n";

uint64_t fileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

void printWritten(const std::string& path) {
  const uint64_t size = fileSize(path);
  std::printf("%s (%llu %s)\n", path.c_str(), static_cast<unsigned long long>(size),
              size == 1 ? "byte" : "bytes");
}

int saveAttachments(MessageHandle* message, const std::string& dir) {
  int32_t count = 0;
  int32_t code = Kvo_EmailGetAttachmentsCount(message, &count);
  if (code != EMAIL_SUCCESS) return reportMailError("extract: counting attachments", code);
  for (int32_t i = 0; i < count; ++i) {
    Message entity;
    code = Kvo_EmailGetAttachment(message, entity.out(), i);
    if (code != EMAIL_SUCCESS) return reportMailError("extract: attachment " + std::to_string(i + 1), code);
    std::string proposed = attachmentFileName(entity.get());
    if (proposed.empty()) {
      readString(
          [&](char* b, int32_t* l) { return Kvo_EmailGetContentParameter(entity.get(), "name", b, l); },
          proposed);
    }
    const std::string name = safeFileName(proposed, "attachment-" + std::to_string(i + 1) + ".bin");
    std::string path;
    code = saveWithoutOverwriting(
        dir, name, [&](const std::string& p) { return Kvo_EmailSaveAttachment(entity.get(), p.c_str(), 0); },
        path);
    if (code != EMAIL_SUCCESS) return reportMailError("extract: saving '" + path + "'", code);
    printWritten(path);
  }
  return kExitOk;
}

int saveEnclosedMessages(MessageHandle* message, const std::string& dir) {
  int32_t count = 0;
  int32_t code = Kvo_EmailGetEncapsulatedMessagesCount(message, &count);
  if (code != EMAIL_SUCCESS) return reportMailError("extract: counting enclosed messages", code);
  for (int32_t i = 0; i < count; ++i) {
    Message enclosed;
    code = Kvo_EmailGetEncapsulatedMessage(message, enclosed.out(), i);
    if (code != EMAIL_SUCCESS)
      return reportMailError("extract: enclosed message " + std::to_string(i + 1), code);
    std::string subject;
    readString([&](char* b, int32_t* l) { return Kvo_EmailGetSubject(enclosed.get(), b, l); }, subject);
    if (subject.size() > 60) {
      size_t keep = 60;
      while (keep > 0 && (static_cast<unsigned char>(subject[keep]) & 0xC0) == 0x80) --keep;
      subject.resize(keep);
    }
    const std::string fallback = "message-" + std::to_string(i + 1);
    const std::string name = safeFileName(subject, fallback) + ".eml";
    std::string path;
    code = saveWithoutOverwriting(
        dir, name, [&](const std::string& p) { return Kvo_EmailSaveMessage(enclosed.get(), p.c_str(), 0); },
        path);
    if (code != EMAIL_SUCCESS) return reportMailError("extract: saving '" + path + "'", code);
    printWritten(path);
  }
  return kExitOk;
}

}  // namespace

int runExtract(int argc, char** argv) {
  const std::vector<OptionSpec> specs = {{"dir", 'd', Arity::Value, false}};
  ParsedOptions options;
  std::string error;
  if (!parseOptions(specs, argc, argv, options, error)) return reportUsage("extract", error);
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
  if (!makeDirectories(dir)) return reportSystemError("extract: cannot create '" + dir + "'", errno);
  if (const int status = saveAttachments(message.get(), dir); status != kExitOk) return status;
  return saveEnclosedMessages(message.get(), dir);
}

}  // namespace kvomail
