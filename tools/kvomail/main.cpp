// kvomail: show, extract, compose, send and fetch mail with the Kvo Email library.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "commands.h"
#include "os.h"
#include "output.h"
#include "protocol_trace.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int, char**);
  const char* summary;
};

constexpr Command kCommands[] = {
    {"show", kvomail::runShow, "print a message (a file or a pipe): headers, structure and text body"},
    {"extract", kvomail::runExtract, "save the attachments and enclosed messages of a message"},
    {"compose", kvomail::runCompose, "build a message from options and save it as a file"},
    {"send", kvomail::runSend, "send a message built from options, or a ready one (send -t: a sendmail)"},
    {"fetch", kvomail::runFetch,
     "list a POP3 maildrop, or fetch its (new) mail into files, a Maildir or an mbox"},
    {"view", kvomail::runView, "show a message file in the view dialog"},
    {"compose-dialog", kvomail::runComposeDialog, "edit a message in the compose dialog and send it"},
};

void printHelp(FILE* out) {
  std::fprintf(out,
               "Usage: kvomail [--verbose] COMMAND [OPTIONS] [ARGUMENTS]\n"
               "       kvomail help COMMAND\n"
               "       kvomail --version\n"
               "\n"
               "Commands:\n");
  for (const auto& command : kCommands) std::fprintf(out, "  %-14s %s\n", command.name, command.summary);
  std::fprintf(out,
               "\n"
               "Options:\n"
               "  -v, --verbose  print the protocol exchange on standard error (credentials hidden)\n"
               "\n"
               "'kvomail help COMMAND' describes a command; man kvomail describes them all,\n"
               "the configuration file and the mail stores.\n"
               "Exit status: 0 success, 1 a mail or file operation failed, 2 a usage error.\n");
}

const Command* findCommand(std::string_view name) {
  for (const auto& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  kvomail::os::prepareConsole();
  // Options before the command name that every command shares.
  while (argc >= 2 && (std::strcmp(argv[1], "--verbose") == 0 || std::strcmp(argv[1], "-v") == 0)) {
    kvomail::setVerbose(true);
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if (argc < 2) {
    printHelp(stderr);
    return kvomail::kExitUsage;
  }
  const std::string_view first = argv[1];
  if (first == "--version" || first == "-V") {
    std::printf("kvomail %s\n", KVOMAIL_VERSION);
    return kvomail::kExitOk;
  }
  if (first == "--help" || first == "-h" || (first == "help" && argc < 3)) {
    printHelp(stdout);
    return kvomail::kExitOk;
  }
  if (first == "help") {  // "kvomail help show" is "kvomail show --help"
    const Command* command = findCommand(argv[2]);
    if (command == nullptr)
      return kvomail::reportUsage("kvomail", "unknown command '" + std::string(argv[2]) + "'");
    char help[] = "--help";
    char* args[] = {const_cast<char*>(command->name), help, nullptr};
    return command->run(2, args);
  }
  if (const Command* command = findCommand(first)) return command->run(argc - 1, argv + 1);
  if (first[0] == '-') return kvomail::reportUsage("kvomail", "unknown option '" + std::string(first) + "'");
  return kvomail::reportUsage("kvomail", "unknown command '" + std::string(first) + "'");
}
