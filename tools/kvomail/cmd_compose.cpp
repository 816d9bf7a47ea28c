// kvomail compose ... -o FILE.eml: a message built from options, saved as a file.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "library.h"
#include "message_builder.h"
#include "message_bytes.h"
#include "options.h"
#include "os.h"
#include "output.h"

namespace kvomail {

namespace {

const char* const kHelpHead =
    "Usage: kvomail compose [OPTIONS] -o FILE.eml|-\n"
    "\n"
    "Builds a message and saves it as a file (marked X-Unsent: 1; Date and Message-ID are added\n"
    "when it is sent).\n"
    "\n"
    "  -o, --output FILE      the file to write (required; '-': standard output; never\n"
    "                         replaced without --force; a failed save leaves no partial file)\n"
    "  --force                replace FILE when it exists\n";

}  // namespace

int runCompose(int argc, char** argv) {
  // The two options of this command come first; addMessageOptions appends those that buildMessage
  // reads, so both calls must use the same set.
  std::vector<OptionRule> rules = {{"output", 'o', Arity::Value, false}, {"force", 0, Arity::Flag, false}};
  addMessageOptions(rules);
  ParsedOptions options;
  std::string error;
  if (!parseOptions(rules, argc, argv, options, error)) return reportUsage("compose", error);
  if (options.has("help")) {
    std::printf("%s%s  -h, --help             show this help\n", kHelpHead, kMessageOptionsHelp);
    return kExitOk;
  }
  if (!options.positionals().empty()) {
    return reportUsage("compose", "unexpected argument '" + options.positionals()[0] + "'");
  }
  const std::string output = options.value("output");
  if (output.empty()) return reportUsage("compose", "-o FILE is required");
  const bool force = options.has("force");
  const bool toStdout = output == "-";
  // Tested before the message is built, so a taken name is reported early. The save below still
  // passes SAVE_FLAG_OVERWRITE only with --force, which covers a file that appears in between.
  if (!toStdout && !force && os::exists(output)) {
    return reportFailure("compose: '" + output + "' exists (use --force to replace it)");
  }

  Message message;
  int recipients = 0;
  if (const int status = buildMessage(options, "compose", message, recipients); status != kExitOk)
    return status;
  if (toStdout) {
    std::string bytes;
    const int32_t code = savedBytes(message.get(), bytes);
    if (code != EMAIL_SUCCESS) return reportMailError("compose: writing the message", code);
    // fwrite may just fill the stdio buffer, so a full disk or closed pipe can show up as late as
    // the flush; both results have to be checked before success is returned.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
      return reportSystemError("compose: writing to standard output", errno);
    return kExitOk;
  }
  const int32_t code = Kvo_EmailSaveMessage(message.get(), output.c_str(), force ? SAVE_FLAG_OVERWRITE : 0);
  if (code != EMAIL_SUCCESS) return reportMailError("compose: saving '" + output + "'", code);
  // Said to a person at a terminal only; a script gets empty output and goes by the exit code.
  // With '-' the branch above has already returned, so this line cannot mix with the message
  // bytes.
  if (stdoutIsTerminal()) std::printf("wrote %s\n", output.c_str());
  return kExitOk;
}

}  // namespace kvomail
