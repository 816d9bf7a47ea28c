// kvomail: show, extract, compose, send and fetch mail with the Kvo Email library.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "commands.h"
#include "output.h"
#include "windows_shim.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int, char**);
  const char* summary;
};

constexpr Command kCommands[] = {
    {"show", kvomail::runShow, "print a message file: headers, structure and text body"},
    {"extract", kvomail::runExtract, "save the attachments and enclosed messages of a message file"},
    {"compose", kvomail::runCompose, "build a message from options and save it as a file"},
    {"send", kvomail::runSend, "build a message from options and send it through an SMTP server"},
    {"fetch", kvomail::runFetch, "list or retrieve the messages of a POP3 maildrop"},
    {"view", kvomail::runView, "show a message file in the view dialog"},
    {"compose-dialog", kvomail::runComposeDialog, "edit a message in the compose dialog and send it"},
};

void printHelp() {
  std::printf(
      "Usage: kvomail COMMAND [OPTIONS] [ARGUMENTS]\n"
      "       kvomail --version\n"
      "\n"
      "Commands:\n");
  for (const auto& command : kCommands) std::printf("  %-14s %s\n", command.name, command.summary);
  std::printf(
      "\n"
      "'kvomail COMMAND --help' describes a command.\n"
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
#ifdef _WIN32
  kvomail::prepareWindowsConsole();
#endif
  if (argc < 2) return kvomail::reportUsage("kvomail", "no command given");
  const std::string_view first = argv[1];
  if (first == "--version" || first == "-V") {
    std::printf("kvomail %s\n", KVOMAIL_VERSION);
    return kvomail::kExitOk;
  }
  if (first == "--help" || first == "-h" || (first == "help" && argc < 3)) {
    printHelp();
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
