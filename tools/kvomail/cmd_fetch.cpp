// kvomail fetch --server HOST[:PORT] --user USER: list a POP3 maildrop or retrieve its messages.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "connection.h"
#include "library.h"
#include "names.h"
#include "options.h"
#include "output.h"
#include "windows_shim.h"

namespace kvomail {

namespace {

const char* const kHelp =
    "Usage: kvomail fetch --server HOST[:PORT] --user USER [--list | --get N... | --all]\n"
    "                     [-d DIR] [--delete] [--headers-only]\n"
    "\n"
    "Lists the messages of a POP3 maildrop (number, size, unique id), or retrieves messages as\n"
    ".eml files named after their unique ids, byte for byte as the server sent them. Shows a\n"
    "progress bar on a terminal.\n"
    "\n"
    "  -s, --server HOST[:PORT]  the POP3 server (default port 110; [::1]:PORT for IPv6)\n"
    "  -u, --user NAME           the maildrop's user (required)\n"
    "  --password-file FILE      read the password from the first line of FILE; otherwise it comes\n"
    "                            from $KVOMAIL_PASSWORD or a prompt on the terminal (never argv)\n"
    "  --timeout SECONDS         wait at most this long for each reply (default 30)\n"
    "  --list                    list the messages (the default)\n"
    "  --get N [N...]            retrieve these messages (numbers from --list; commas work too)\n"
    "  --all                     retrieve every message\n"
    "  -d, --dir DIR             where to save (default: the current directory)\n"
    "  --delete                  delete each message on the server once it is saved\n"
    "  --headers-only            retrieve the headers only (TOP n 0)\n"
    "  -h, --help                show this help\n"
    "\n";

ProgressBar* activeBar = nullptr;
uint64_t activeTotal = 0;

int32_t KVO_EMAIL_CALL onReceiveProgress(SessionHandle, int32_t received, int32_t) {
  if (activeBar != nullptr) activeBar->update(static_cast<uint64_t>(received), activeTotal);
  return 1;
}

struct Listed {
  uint32_t number;
  uint32_t size;
};

bool parseMessageNumbers(const std::vector<std::string>& values, std::vector<uint32_t>& out,
                         std::string& error) {
  for (const auto& value : values) {
    size_t start = 0;
    while (start <= value.size()) {
      size_t comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      const std::string item = value.substr(start, comma - start);
      uint64_t number = 0;
      if (!parseNumber(item, 1, 0x7FFFFFFF, number)) {
        error = "invalid message number '" + item + "'";
        return false;
      }
      // A number given twice is fetched once (a second DELE of it would be refused).
      if (std::find(out.begin(), out.end(), number) == out.end())
        out.push_back(static_cast<uint32_t>(number));
      start = comma + 1;
    }
  }
  return true;
}

int32_t listMessages(SessionHandle s, std::vector<Listed>& out) {
  Pop3SizeEntry* sizes = nullptr;
  int32_t count = 0;
  const int32_t code = Kvo_EmailPop3GetMessageSizeList(s, &sizes, &count);
  if (code != EMAIL_SUCCESS) return code;
  for (int32_t i = 0; sizes != nullptr && i < count; ++i) out.push_back({sizes[i].number, sizes[i].size});
  Kvo_EmailPop3FreeMessageSizeList(&sizes);
  return EMAIL_SUCCESS;
}

std::string uniqueId(SessionHandle s, uint32_t number) {
  Pop3IdEntry entry{};
  entry.number = number;
  if (Kvo_EmailPop3GetMessageID(s, &entry) != EMAIL_SUCCESS) return {};
  entry.uniqueId[sizeof entry.uniqueId - 1] = '\0';
  return entry.uniqueId;
}

int printListing(SessionHandle s) {
  std::vector<Listed> listed;
  int32_t code = listMessages(s, listed);
  if (code != EMAIL_SUCCESS) return reportMailError("fetch: listing the maildrop", code, lastPop3Reply(s));
  // Unique ids are optional in POP3; without them the list still has numbers and sizes.
  Pop3IdEntry* ids = nullptr;
  int32_t idCount = 0;
  if (Kvo_EmailPop3GetMessageIDList(s, &ids, &idCount) != EMAIL_SUCCESS) idCount = 0;

  const bool terminal = stdoutIsTerminal();
  if (terminal && !listed.empty()) std::printf("%6s %10s  %s\n", "No.", "Size", "Unique id");
  uint64_t total = 0;
  for (const auto& entry : listed) {
    std::string id = "-";
    for (int32_t i = 0; ids != nullptr && i < idCount; ++i) {
      const uint32_t number = ids[i].number;  // a packed record: read the field by value
      if (number == entry.number) {
        id.assign(ids[i].uniqueId, strnlen(ids[i].uniqueId, sizeof ids[i].uniqueId));
        break;
      }
    }
    std::printf("%6u %10u  %s\n", entry.number, entry.size, displayText(id).c_str());
    total += entry.size;
  }
  Kvo_EmailPop3FreeMessageIDList(&ids);
  if (terminal) {
    std::printf("%zu message%s, %s\n", listed.size(), listed.size() == 1 ? "" : "s",
                humanSize(total).c_str());
  }
  return kExitOk;
}

int retrieve(SessionHandle s, const std::vector<Listed>& wanted, const std::string& dir, bool headersOnly,
             bool remove) {
  for (size_t i = 0; i < wanted.size(); ++i) {
    const uint32_t number = wanted[i].number;
    const std::string which = "message " + std::to_string(number);
    Message message;
    int32_t code;
    {
      ProgressBar bar(which + " (" + std::to_string(i + 1) + "/" + std::to_string(wanted.size()) + ")");
      activeBar = &bar;
      activeTotal = headersOnly ? 0 : wanted[i].size;
      code = Kvo_EmailPop3GetMessage(s, message.out(), static_cast<int32_t>(number), headersOnly ? 1 : 0,
                                     bar.enabled() ? onReceiveProgress : nullptr, 0);
      activeBar = nullptr;
    }
    if (code != EMAIL_SUCCESS) return reportMailError("fetch: retrieving " + which, code, lastPop3Reply(s));

    const std::string name = safeFileName(uniqueId(s, number), "message-" + std::to_string(number)) + ".eml";
    std::string path;
    code = saveWithoutOverwriting(
        dir, name, [&](const std::string& p) { return Kvo_EmailSaveRawMessage(message.get(), p.c_str(), 0); },
        path);
    if (code != EMAIL_SUCCESS) {
      std::string what = "fetch: saving " + which;
      what += " as '" + path + "'";
      return reportMailError(what, code);
    }
    struct stat info;
    const unsigned long long size =
        stat(path.c_str(), &info) == 0 ? static_cast<unsigned long long>(info.st_size) : 0;
    std::printf("%s (%llu %s)\n", displayText(path).c_str(), size, size == 1 ? "byte" : "bytes");
    std::fflush(stdout);

    if (remove) {
      code = Kvo_EmailPop3MarkForDelete(s, static_cast<int32_t>(number));
      if (code != EMAIL_SUCCESS)
        return reportMailError("fetch: marking " + which + " for deletion", code, lastPop3Reply(s));
    }
  }
  return kExitOk;
}

}  // namespace

namespace {

// What a fetch command asks for, checked before anything is sent.
struct FetchPlan {
  int32_t timeout = -1;
  ServerAddress server;
  SecurityChoice security;
  bool listing = false;
  std::vector<uint32_t> numbers;
  std::string dir;
};

// A usage message for options that do not fit together, or empty.
std::string checkFetchOptions(const ParsedOptions& options, FetchPlan& plan) {
  std::string error;
  if (!options.positionals().empty()) return "unexpected argument '" + options.positionals()[0] + "'";
  if (!checkServerOptions(options, plan.timeout, error) ||
      !parseServer(options.value("server"), 110, plan.server, error) ||
      !checkSecurityOptions(options, plan.server.port, plan.security, error)) {
    return error;
  }
  if (!options.has("user") || options.value("user").empty()) return "--user USER is required";
  const int modes = options.has("list") + options.has("get") + options.has("all");
  if (modes > 1) return "give only one of --list, --get and --all";
  plan.listing = modes == 0 || options.has("list");
  if (plan.listing) {
    for (const char* option : {"dir", "delete", "headers-only"}) {
      if (options.has(option)) return std::string("--") + option + " needs --get or --all";
    }
  }
  if (options.has("delete") && options.has("headers-only")) {
    return "--delete with --headers-only would delete bodies that were never saved";
  }
  if (!parseMessageNumbers(options.values("get"), plan.numbers, error)) return error;
  plan.dir = options.has("dir") ? options.value("dir") : ".";
  if (plan.dir.empty()) return "--dir needs a directory";
  return {};
}

// Lists the maildrop, or saves the messages asked for.
int fetchMessages(SessionHandle s, const ParsedOptions& options, const FetchPlan& plan) {
  if (plan.listing) return printListing(s);
  std::vector<Listed> wanted;
  if (options.has("all")) {
    const int32_t code = listMessages(s, wanted);
    if (code != EMAIL_SUCCESS) return reportMailError("fetch: listing the maildrop", code, lastPop3Reply(s));
  } else {
    for (const uint32_t number : plan.numbers) {
      uint32_t size = 0;
      const int32_t code = Kvo_EmailPop3GetMessageSize(s, static_cast<int32_t>(number), &size);
      if (code != EMAIL_SUCCESS)
        return reportMailError("fetch: message " + std::to_string(number), code, lastPop3Reply(s));
      wanted.push_back({number, size});
    }
  }
  return retrieve(s, wanted, plan.dir, options.has("headers-only"), options.has("delete"));
}

}  // namespace

int runFetch(int argc, char** argv) {
  std::vector<OptionSpec> specs = {
      {"list", 'l', Arity::Flag, false}, {"get", 'g', Arity::Values, true},
      {"all", 0, Arity::Flag, false},    {"dir", 'd', Arity::Value, false},
      {"delete", 0, Arity::Flag, false}, {"headers-only", 0, Arity::Flag, false}};
  addServerOptions(specs);
  ParsedOptions options;
  std::string error;
  if (!parseOptions(specs, argc, argv, options, error)) return reportUsage("fetch", error);
  if (options.has("help")) {
    std::fputs(kHelp, stdout);
    std::fputs(kSecurityOptionsHelp, stdout);
    return kExitOk;
  }
  FetchPlan plan;
  if (const std::string usage = checkFetchOptions(options, plan); !usage.empty())
    return reportUsage("fetch", usage);

  const std::string user = options.value("user");
  Secret password;
  if (const int status = obtainPasswordFor("fetch", options, user, plan.server, password); status != kExitOk)
    return status;
  if (!plan.listing && !makeDirectories(plan.dir))
    return reportSystemError("fetch: cannot create '" + plan.dir + "'", errno);

  Pop3Session session;
  int32_t code = Kvo_EmailCreatePop3Session(session.out(), plan.server.host.c_str(), plan.server.port);
  if (code != EMAIL_SUCCESS) return reportMailError("fetch: creating the POP3 session", code);
  SessionHandle s = session.get();
  if (plan.timeout >= 0) Kvo_EmailPop3SetTimeout(s, plan.timeout);
  code = applySecurity(s, plan.security);
  if (code != EMAIL_SUCCESS) return reportMailError("fetch: setting up the session", code);
  code = Kvo_EmailPop3Connect(s);
  if (code != EMAIL_SUCCESS) {
    // After a failed handshake the last reply is the server's go-ahead, which explains nothing.
    const bool handshake = code == EMAIL_ERR_TLS || code == EMAIL_ERR_CERTIFICATE;
    return reportMailError("fetch: connecting to " + plan.server.display(), code,
                           handshake ? std::string() : lastPop3Reply(s), sessionErrorText(s));
  }
  code = Kvo_EmailPop3Login(s, user.c_str(), password.c_str(), 0);
  if (code != EMAIL_SUCCESS) {
    reportMailError("fetch: logging in as " + user + " at " + plan.server.display(), code, lastPop3Reply(s));
    Kvo_EmailPop3Disconnect(s);
    return kExitMailError;
  }

  const int status = fetchMessages(s, options, plan);

  // QUIT also makes the server apply the deletion marks, so it runs after a partial failure too:
  // every marked message has been saved.
  code = Kvo_EmailPop3Disconnect(s);
  if (code != EMAIL_SUCCESS && status == kExitOk) {
    const std::string what = options.has("delete") ? "fetch: closing the connection (no message was deleted)"
                                                   : "fetch: closing the connection";
    reportMailError(what, code, lastPop3Reply(s));
    return kExitMailError;
  }
  return status;
}

}  // namespace kvomail
