// kvomail fetch: list a POP3 maildrop, or retrieve its messages into .eml files, a Maildir or an mbox,
// all of them or only those not fetched before (--new).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "connection.h"
#include "fetch_state.h"
#include "library.h"
#include "mail_date.h"
#include "maildir.h"
#include "mbox.h"
#include "message_bytes.h"
#include "names.h"
#include "options.h"
#include "os.h"
#include "output.h"
#include "protocol_trace.h"

namespace kvomail {

namespace {

const char* const kHelp =
    "Usage: kvomail fetch [--account NAME | --server HOST[:PORT] --user USER]\n"
    "                     [--list [--json] | --get N... | --all | --new]\n"
    "                     [-d DIR | --maildir DIR | --mbox FILE] [--delete] [--headers-only]\n"
    "\n"
    "Lists the messages of a POP3 maildrop (number, size, date, sender, subject), or retrieves\n"
    "them, byte for byte as the server sent them: as .eml files named after their unique ids (-d),\n"
    "or with LF line ends into a Maildir or onto an mbox.\n"
    "--maildir and --mbox retrieve on their own: every message, or with --new those not fetched\n"
    "before. Shows a progress bar on a terminal.\n"
    "\n"
    "  --account NAME            the account of the configuration file to use\n"
    "  --config FILE             another configuration file\n"
    "  -s, --server HOST[:PORT]  the POP3 server (default port 110; [::1]:PORT for IPv6)\n"
    "  -u, --user NAME           the maildrop's user\n"
    "  --password-file FILE      read the password from the first line of FILE; otherwise it comes\n"
    "                            from $KVOMAIL_PASSWORD, the account, ~/.netrc or a prompt (never argv)\n"
    "  --timeout SECONDS         wait at most this long for each reply (default 30)\n"
    "  --list                    list the messages (the default)\n"
    "  --json                    with --list: one JSON array, for scripts\n"
    "  --get N [N...]            retrieve these messages (numbers from --list; commas work too)\n"
    "  --all                     retrieve every message\n"
    "  --new                     retrieve the messages not fetched before (state kept per account in\n"
    "                            $XDG_STATE_HOME/kvomail/ACCOUNT.uidl, on Windows\n"
    "                            %LOCALAPPDATA%\\kvomail\\state\\ACCOUNT.uidl)\n"
    "  -d, --dir DIR             save .eml files in DIR (default: the current directory)\n"
    "  --maildir DIR             deliver into the Maildir DIR (cur/, new/ and tmp/ are created)\n"
    "  --mbox FILE               append to the mbox FILE (mboxrd, under a lock of the whole file)\n"
    "  --delete                  delete each message on the server once it is stored\n"
    "  --headers-only            retrieve the headers only (TOP n 0)\n"
    "  -v, --verbose             print the protocol exchange on standard error\n"
    "  -h, --help                show this help\n";

// The link between retrieve and the progress callback. retrieve sets both just before a retrieval
// and clears the pointer while the bar still exists, so the callback does not reach a destroyed
// bar.
ProgressBar* activeBar = nullptr;
uint64_t activeTotal = 0;

int32_t KVO_EMAIL_CALL onReceiveProgress(SessionHandle, int32_t received, int32_t) {
  if (activeBar != nullptr) activeBar->update(static_cast<uint64_t>(received), activeTotal);
  return 1;
}

// A message as the POP3 session knows it. The number holds for this session only; across sessions
// the unique id identifies a message.
struct Listed {
  uint32_t number;
  uint32_t size;
};

// Accepts numbers as separate values, joined by commas, or both: "3,5" and "7" give 3, 5, 7 in
// that order.
bool parseMessageNumbers(const std::vector<std::string>& values, std::vector<uint32_t>& out,
                         std::string& error) {
  for (const auto& value : values) {
    size_t start = 0;
    // The <= lets the empty item after a trailing comma be looked at too: "3," is examined as "3"
    // and then "".
    while (start <= value.size()) {
      size_t comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      const std::string item = value.substr(start, comma - start);
      uint64_t number = 0;
      // The upper limit is the largest int32_t, because the numbers are later cast to that type
      // for the library calls.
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

// Copies the library's list into out and frees it here, so the caller owns plain values. On
// failure out is left as it was and the code is returned for the caller to report.
int32_t listMessages(SessionHandle s, std::vector<Listed>& out) {
  Pop3SizeEntry* sizes = nullptr;
  int32_t count = 0;
  const int32_t code = Kvo_EmailPop3GetMessageSizeList(s, &sizes, &count);
  if (code != EMAIL_SUCCESS) return code;
  for (int32_t i = 0; sizes != nullptr && i < count; ++i) out.push_back({sizes[i].number, sizes[i].size});
  Kvo_EmailPop3FreeMessageSizeList(&sizes);
  return EMAIL_SUCCESS;
}

// number -> unique id; empty when the server has no UIDL.
std::map<uint32_t, std::string> uniqueIds(SessionHandle s) {
  std::map<uint32_t, std::string> ids;
  Pop3IdEntry* list = nullptr;
  int32_t count = 0;
  // A failure is not reported from here: the listing can do without ids, and retrieve decides for
  // itself whether an empty map is an error.
  if (Kvo_EmailPop3GetMessageIDList(s, &list, &count) != EMAIL_SUCCESS) return ids;
  for (int32_t i = 0; list != nullptr && i < count; ++i) {
    const uint32_t number = list[i].number;  // a packed record: read the field by value
    // strnlen stops at the end of the array, so an id that fills it without a terminator is still
    // read within bounds.
    ids[number] = std::string(list[i].uniqueId, strnlen(list[i].uniqueId, sizeof list[i].uniqueId));
  }
  Kvo_EmailPop3FreeMessageIDList(&list);
  return ids;
}

// Text from a server or a message on one line of the listing: line ends and tabs become spaces,
// and displayText shows what is left that could drive a terminal.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r' || byte == '\n' || byte == '\t') {
      // A break is added only after something other than a space, so "a\r\n\tb" becomes "a b" and
      // breaks at the start vanish.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return displayText(out);
}

// Cuts text to at most width characters of UTF-8 (a character is never split).
std::string fitted(const std::string& text, size_t width) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes do not start a character and are not counted. The cut falls on the first
    // byte of character width + 1: for "héz" and width 2 that is offset 3, which leaves "hé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++characters > width) return text.substr(0, i);
  }
  return text;
}

size_t displayWidth(const std::string& text) {
  size_t characters = 0;
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return characters;
}

// Pads by characters because the width in a printf format counts bytes, which would shift the
// columns after a name with accents. The min keeps the subtraction from wrapping below zero.
std::string padded(const std::string& text, size_t width) {
  const std::string cut = fitted(text, width);
  return cut + std::string(width - std::min(width, displayWidth(cut)), ' ');
}

// One line of the listing, for the table and for JSON alike. A string that the server or the
// message did not supply stays empty.
struct ListRow {
  uint32_t number = 0;
  uint32_t size = 0;
  std::string uidl, date, dateIso, from, fromAddress, subject;
};

void readListRow(SessionHandle s, ListRow& row) {
  Message head;
  // Asks for the headers alone, with the same argument 1 that retrieve passes for --headers-only.
  // If that fails the row keeps its number, size and id, and the listing goes on.
  if (Kvo_EmailPop3GetMessage(s, head.out(), static_cast<int32_t>(row.number), 1, nullptr, 0) !=
      EMAIL_SUCCESS)
    return;
  row.date = headerValue(head.get(), "Date");
  row.dateIso = isoDate(row.date);
  std::vector<AddressEntry> from;
  if (readAddressField(head.get(), MAILBOX_FIELD_FROM, from) == EMAIL_SUCCESS && !from.empty()) {
    row.fromAddress = from.front().mailbox.address;
    // Falls back to the address when the sender has no display name, so the From column is filled
    // whenever an address could be read.
    row.from = from.front().mailbox.hasName && !from.front().mailbox.name.empty() ? from.front().mailbox.name
                                                                                  : row.fromAddress;
  }
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetSubjectUtf8(head.get(), b, l); }, row.subject);
}

// Collects every row first and prints afterwards, so the table and the JSON are built from the
// same data. It costs one request per message on top of the two lists.
int printListing(SessionHandle s, bool json) {
  std::vector<Listed> listed;
  int32_t code = listMessages(s, listed);
  if (code != EMAIL_SUCCESS) return reportMailError("fetch: listing the maildrop", code, lastPop3Reply(s));
  // Unique ids are optional in POP3; without them the list still has the rest.
  const auto ids = uniqueIds(s);
  std::vector<ListRow> rows;
  for (const auto& entry : listed) {
    ListRow row;
    row.number = entry.number;
    row.size = entry.size;
    if (auto it = ids.find(entry.number); it != ids.end()) row.uidl = it->second;
    readListRow(s, row);
    rows.push_back(std::move(row));
  }
  if (json) {
    JsonWriter out;
    out.beginArray();
    for (const auto& row : rows) {
      out.beginObject();
      out.field("number", row.number);
      out.field("size", row.size);
      out.key("uidl");
      // An unknown id or an unreadable date is written as null, which a script can tell from a
      // value; the remaining text fields become empty strings.
      row.uidl.empty() ? out.null() : out.string(row.uidl);
      out.field("date", row.date);
      out.key("date_iso");
      row.dateIso.empty() ? out.null() : out.string(row.dateIso);
      out.field("from", row.from);
      out.field("from_address", row.fromAddress);
      out.field("subject", row.subject);
      out.endObject();
    }
    out.endArray();
    std::fputs(out.text().c_str(), stdout);
    return kExitOk;
  }
  uint64_t total = 0;
  if (!rows.empty()) std::printf("%5s %8s  %-16s  %-24s  %s\n", "No.", "Size", "Date", "From", "Subject");
  for (const auto& row : rows) {
    // An ISO date such as 2024-03-05T09:07:00Z becomes "2024-03-05 09:07", exactly the 16
    // characters of the column. A date that could not be converted is shown as the message has it,
    // cut to fit.
    const std::string date = row.dateIso.empty()
                                 ? printable(row.date)
                                 : row.dateIso.substr(0, 10) + " " + row.dateIso.substr(11, 5);
    std::printf("%5u %8s  %s  %s  %s\n", row.number, humanSize(row.size).c_str(), padded(date, 16).c_str(),
                padded(printable(row.from), 24).c_str(), printable(row.subject).c_str());
    total += row.size;
  }
  std::printf("%zu message%s, %s\n", rows.size(), rows.size() == 1 ? "" : "s", humanSize(total).c_str());
  return kExitOk;
}

// Where retrieved messages go. Files keeps the bytes as received; the other two get LF line ends.
enum class Store { Files, Maildir, Mbox };

// What one run is to do, together with its open store and its --new state. It is a local of
// runFetch, so the state lock is held in it until that function returns, past the closing of the
// POP3 session.
struct FetchJob {
  Store store = Store::Files;
  std::string dir;   // -d or --maildir
  std::string mbox;  // --mbox
  bool headersOnly = false;
  bool remove = false;
  bool onlyNew = false;
  std::string maildrop;  // the name the state and the digests use
  std::string statePath;
  FetchState state;
  FetchStateLock lock;
  Maildir maildir;
  Mbox mboxFile;
};

// The envelope sender for the mbox From line: Return-Path, else the first From address.
std::string envelopeSender(MessageHandle* message) {
  std::string path = headerValue(message, "Return-Path");
  const size_t open = path.find('<');
  const size_t close = path.find('>', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && close != std::string::npos) path = path.substr(open + 1, close - open - 1);
  if (!path.empty()) return path;
  std::vector<AddressEntry> from;
  if (readAddressField(message, MAILBOX_FIELD_FROM, from) == EMAIL_SUCCESS && !from.empty())
    return from.front().mailbox.address;
  return {};
}

// Called at each step that must outlive a killed run: before an mbox append, after a message is
// stored, and after a repair.
int saveState(FetchJob& job) {
  if (!saveFetchState(job.statePath, job.state))
    return reportSystemError("fetch: writing the state file '" + job.statePath + "'", errno);
  return kExitOk;
}

// A message already stored locally (by this run's predecessor, killed before it could record it).
bool storedAlready(const FetchJob& job, const std::string& uidl) {
  // The digest and the file name must be built as storeMessage builds them. If the two drift
  // apart, a message saved by a killed run is not recognized and gets stored a second time.
  if (job.store == Store::Maildir) return job.maildir.holds(uidlDigest(job.maildrop, uidl));
  if (job.store == Store::Files) {
    return os::exists(joinPath(job.dir, safeFileName(uidl, "message") + ".eml"));
  }
  return false;  // an mbox append that did not finish has been cut back already
}

// Puts one message into the chosen store and prints where it went. It does not mark the message as
// fetched; retrieve does that once this has returned kExitOk.
int storeMessage(FetchJob& job, MessageHandle* message, uint32_t number, const std::string& uidl) {
  const std::string which = "message " + std::to_string(number);
  if (job.store == Store::Files) {
    // Without a unique id the message number supplies the name, as in message-7.eml.
    const std::string name = safeFileName(uidl, "message-" + std::to_string(number)) + ".eml";
    std::string path;
    const int32_t code = saveWithoutOverwriting(
        job.dir, name, [&](const std::string& p) { return Kvo_EmailSaveRawMessage(message, p.c_str(), 0); },
        path);
    if (code != EMAIL_SUCCESS) return reportMailError("fetch: saving " + which + " as '" + path + "'", code);
    uint64_t size = 0;
    if (!os::fileSize(path, size)) size = 0;
    std::printf("%s (%llu %s)\n", displayText(path).c_str(), static_cast<unsigned long long>(size),
                size == 1 ? "byte" : "bytes");
    return kExitOk;
  }
  std::string bytes;
  if (const int32_t code = receivedBytes(message, bytes); code != EMAIL_SUCCESS)
    return reportMailError("fetch: reading " + which, code);
  // The sizes printed for a Maildir or an mbox are taken after this, so they can be smaller than
  // the size the server lists.
  bytes = withUnixLineEnds(bytes);
  if (job.store == Store::Maildir) {
    std::string path;
    // Without a unique id the digest is made from "message N" instead.
    if (!job.maildir.deliver(bytes, uidlDigest(job.maildrop, uidl.empty() ? which : uidl), path))
      return reportSystemError("fetch: delivering " + which + " into '" + job.dir + "'", errno);
    std::printf("%s (%zu %s)\n", displayText(path).c_str(), bytes.size(),
                bytes.size() == 1 ? "byte" : "bytes");
    return kExitOk;
  }
  const std::string entry = mboxrdEntry(bytes, envelopeSender(message), std::time(nullptr));
  if (job.onlyNew) {
    // Recorded before the append: a run that dies during it finds this and cuts the mbox back.
    uint64_t length = 0;
    if (!job.mboxFile.length(length)) return reportSystemError("fetch: reading '" + job.mbox + "'", errno);
    // With an mbox of 5000 bytes, 5000 is recorded. If the run dies when the file has 6200, the
    // next one cuts it back to 5000 and fetches the message again, since its id is not among those
    // seen.
    job.state.pending = PendingAppend{length, job.mbox};
    if (const int status = saveState(job); status != kExitOk) return status;
  }
  // After a failure the pending record stays in the state file, and the next run with --new tidies
  // up the end of the mbox.
  if (!job.mboxFile.append(entry))
    return reportSystemError("fetch: appending " + which + " to '" + job.mbox + "'", errno);
  std::printf("%s (%zu %s)\n", displayText(job.mbox).c_str(), entry.size(),
              entry.size() == 1 ? "byte" : "bytes");
  return kExitOk;
}

// Takes the wanted messages in order through fetch, store, record and mark for deletion, and
// returns at the first failure. A message is thus marked only after it is stored, and those
// handled before the failure keep their files and records.
int retrieve(SessionHandle s, const std::vector<Listed>& wanted, FetchJob& job) {
  // The full id list is requested when --new, a Maildir or an mbox needs it. Plain .eml files look
  // up single ids further down, which spares a long list when one message is wanted.
  const auto ids =
      job.onlyNew || job.store != Store::Files ? uniqueIds(s) : std::map<uint32_t, std::string>{};
  // An empty maildrop has no ids either, so that case passes and ends with nothing to do.
  if (job.onlyNew && ids.empty() && !wanted.empty())
    return reportFailure(
        "fetch: the server gives no unique ids (UIDL), so --new cannot tell new mail from old");
  if (job.onlyNew) {
    // Ids of messages gone from the server are forgotten; they never come back.
    std::set<std::string> present;
    // Keeps the ids that are both seen and still on the server, so the state does not grow with
    // each message ever fetched. The shorter set reaches the disk with the next saveState.
    for (const auto& [number, id] : ids) present.insert(id);
    std::set<std::string> kept;
    for (const auto& id : job.state.seen) {
      if (present.count(id) != 0) kept.insert(id);
    }
    job.state.seen = std::move(kept);
  }
  for (size_t i = 0; i < wanted.size(); ++i) {
    const uint32_t number = wanted[i].number;
    const std::string which = "message " + std::to_string(number);
    std::string uidl;
    if (auto it = ids.find(number); it != ids.end()) uidl = it->second;
    if (job.store == Store::Files && uidl.empty()) {
      Pop3IdEntry entry{};
      entry.number = number;
      // A failed lookup is no error: uidl stays empty and storeMessage falls back to the number.
      if (Kvo_EmailPop3GetMessageID(s, &entry) == EMAIL_SUCCESS) {
        // Ends the id by force, because assigning it to a string reads up to the first zero byte.
        entry.uniqueId[sizeof entry.uniqueId - 1] = '\0';
        uidl = entry.uniqueId;
      }
    }
    bool stored = false;
    bool recorded = false;
    if (job.onlyNew) {
      // recorded means the id is in the state; stored also covers a message on disk that a killed
      // run did not get to record. The second kind is not fetched again, but it is recorded below.
      recorded = job.state.seen.count(uidl) != 0;
      // Recorded by an earlier run: safe here, so with --delete it goes (a run killed before its
      // QUIT left it on the server).
      if (recorded && !job.remove) continue;
      stored = recorded || storedAlready(job, uidl);
    }
    if (!stored) {
      Message message;
      int32_t code;
      {
        // The label reads "message 7 (2/5)": the number on the server, then the place in this run.
        // The inner scope ends the bar before a result or an error is printed.
        ProgressBar bar(which + " (" + std::to_string(i + 1) + "/" + std::to_string(wanted.size()) + ")");
        activeBar = &bar;
        // The listed size is that of the whole message, so it is no measure for headers alone; 0
        // stands for an unknown total.
        activeTotal = job.headersOnly ? 0 : wanted[i].size;
        code =
            Kvo_EmailPop3GetMessage(s, message.out(), static_cast<int32_t>(number), job.headersOnly ? 1 : 0,
                                    bar.enabled() ? onReceiveProgress : nullptr, 0);
        activeBar = nullptr;
      }
      if (code != EMAIL_SUCCESS) return reportMailError("fetch: retrieving " + which, code, lastPop3Reply(s));
      if (const int status = storeMessage(job, message.get(), number, uidl); status != kExitOk) return status;
      // Sends the line out now: into a pipe stdout is buffered, and a reader would otherwise wait
      // while the next message downloads.
      std::fflush(stdout);
    }
    if (job.onlyNew && !recorded) {
      // The id is added and the pending append dropped in a single save. Were the append cleared
      // first, a run killed in between would leave the message in the mbox with no record of it,
      // and the next run would append it again.
      job.state.seen.insert(uidl);
      job.state.pending.reset();
      if (const int status = saveState(job); status != kExitOk) return status;
    }
    // Marked only now: the message is on disk and, with --new, recorded as fetched.
    if (job.remove) {
      // This sets a mark; a POP3 server removes the message at QUIT. If the connection breaks
      // before that, the messages remain on the server.
      const int32_t code = Kvo_EmailPop3MarkForDelete(s, static_cast<int32_t>(number));
      if (code != EMAIL_SUCCESS)
        return reportMailError("fetch: marking " + which + " for deletion", code, lastPop3Reply(s));
    }
  }
  return kExitOk;
}

// Opens the store, and with --new the state: an mbox append that a killed run left unfinished is
// cut back first.
int prepareStore(FetchJob& job) {
  // The store is opened first, because the repair of an mbox further down works on job.mboxFile
  // when the paths match.
  if (job.store == Store::Files && !makeDirectories(job.dir))
    return reportSystemError("fetch: creating '" + job.dir + "'", errno);
  if (job.store == Store::Maildir && !job.maildir.open(job.dir))
    return reportSystemError("fetch: opening the Maildir '" + job.dir + "'", errno);
  if (job.store == Store::Mbox && !job.mboxFile.open(job.mbox))
    return reportSystemError("fetch: opening the mbox '" + job.mbox + "'", errno);
  // The remaining steps concern the state file, which a run without --new neither reads nor locks.
  if (!job.onlyNew) return kExitOk;
  if (job.statePath.empty())
    return reportFailure(std::string("fetch: no place for the state file (set ") +
                         (os::kWindows ? "LOCALAPPDATA" : "HOME or XDG_STATE_HOME") + ")");
  // Taken before the state is loaded. Two runs that both loaded it would each fetch the same
  // messages, and the later save would wipe out the ids of the earlier one.
  if (!job.lock.acquire(job.statePath)) {
    // This errno means that another process holds the lock, which calls for waiting rather than
    // for a report of a system error.
    if (errno == EWOULDBLOCK)
      return reportFailure("fetch: another 'fetch --new' for '" + job.maildrop +
                           "' is running; try again later");
    return reportSystemError("fetch: locking the state file '" + job.statePath + "'", errno);
  }
  if (!loadFetchState(job.statePath, job.state))
    return reportSystemError("fetch: reading the state file '" + job.statePath + "'", errno);
  if (job.state.pending) {
    const PendingAppend pending = *job.state.pending;
    Mbox other;
    // The unfinished append may sit in a different mbox than today's, for instance when this run
    // uses --maildir. That file is then opened separately, just for the repair.
    Mbox& target = pending.path == job.mbox ? job.mboxFile : other;
    if (&target == &other && !other.open(pending.path))
      return reportSystemError("fetch: opening the mbox '" + pending.path + "' to repair it", errno);
    uint64_t length = 0;
    if (!target.length(length)) return reportSystemError("fetch: reading '" + pending.path + "'", errno);
    // An equal length means that the earlier run died before it wrote anything, so there is
    // nothing to cut. A shorter file is left as it is.
    if (length > pending.length) {
      if (!target.truncateTo(pending.length))
        return reportSystemError("fetch: cutting an unfinished message off '" + pending.path + "'", errno);
      std::fprintf(stderr, "kvomail fetch: removed an unfinished message from the end of '%s'\n",
                   pending.path.c_str());
    }
    // Cleared after the cut has worked; a failure above returns with the record still on disk, so
    // the next run tries again.
    job.state.pending.reset();
    if (const int status = saveState(job); status != kExitOk) return status;
  }
  return kExitOk;
}

}  // namespace

// Checks the options, then resolves the server and password, prepares the local store, and only
// then connects. Wrong options, an unwritable directory or a held lock are thus found without
// contacting the server. Past the login, both listing and retrieval end at the one disconnect at
// the bottom.
int runFetch(int argc, char** argv) {
  std::vector<OptionRule> rules = {
      {"list", 'l', Arity::Flag, false},       {"get", 'g', Arity::Values, true},
      {"all", 0, Arity::Flag, false},          {"new", 'n', Arity::Flag, false},
      {"dir", 'd', Arity::Value, false},       {"maildir", 0, Arity::Value, false},
      {"mbox", 0, Arity::Value, false},        {"delete", 0, Arity::Flag, false},
      {"headers-only", 0, Arity::Flag, false}, {"json", 'j', Arity::Flag, false}};
  addServerOptions(rules);
  ParsedOptions options;
  std::string error;
  if (!parseOptions(rules, argc, argv, options, error)) return reportUsage("fetch", error);
  if (options.has("help")) {
    std::fputs(kHelp, stdout);
    std::fputs(kSecurityOptionsHelp, stdout);
    return kExitOk;
  }
  if (!options.positionals().empty()) {
    return reportUsage("fetch", "unexpected argument '" + options.positionals()[0] + "'");
  }
  // Adds up the flags as 0 or 1; a sum above 1 means that modes were combined.
  const int modes = options.has("list") + options.has("get") + options.has("all") + options.has("new");
  if (modes > 1) return reportUsage("fetch", "give only one of --list, --get, --all and --new");
  const int stores = options.has("dir") + options.has("maildir") + options.has("mbox");
  if (stores > 1) return reportUsage("fetch", "give only one of -d, --maildir and --mbox");
  // --maildir and --mbox retrieve by themselves; -d goes with --get, --all or --new.
  const bool listing = options.has("list") || (modes == 0 && !options.has("maildir") && !options.has("mbox"));
  // A listing stores nothing, so options about storing are refused rather than ignored. With no
  // mode given, -d alone counts as a listing and ends here, while --maildir or --mbox alone mean
  // retrieval.
  if (listing) {
    for (const char* option : {"dir", "maildir", "mbox", "delete", "headers-only"}) {
      if (options.has(option))
        return reportUsage("fetch", std::string("--") + option + " needs --get, --all or --new");
    }
  } else if (options.has("json")) {
    return reportUsage("fetch", "--json goes with --list");
  }
  // Deletion is for messages stored whole; here only the headers would be on disk when the server
  // drops the body.
  if (options.has("delete") && options.has("headers-only")) {
    return reportUsage("fetch", "--delete with --headers-only would delete bodies that were never saved");
  }
  if (options.has("new") && options.has("headers-only")) {
    return reportUsage("fetch",
                       "--new with --headers-only would record messages whose bodies were never saved");
  }
  std::vector<uint32_t> numbers;
  // Without --get the list of values is empty and so is numbers. Bad numbers are reported here,
  // before a password is asked for.
  if (!parseMessageNumbers(options.values("get"), numbers, error)) return reportUsage("fetch", error);

  FetchJob job;
  job.store = options.has("maildir") ? Store::Maildir : options.has("mbox") ? Store::Mbox : Store::Files;
  // An mbox run gets "." as well, so the test for an empty name below turns on --mbox alone in
  // that case. An explicit -d with an empty value is refused there.
  job.dir = options.has("maildir") ? options.value("maildir")
            : options.has("dir")   ? options.value("dir")
                                   : ".";
  job.mbox = options.value("mbox");
  if (job.dir.empty() || (job.store == Store::Mbox && job.mbox.empty()))
    return reportUsage("fetch", "the mail store needs a name");
  job.headersOnly = options.has("headers-only");
  job.remove = options.has("delete");
  job.onlyNew = options.has("new");

  ServerSettings settings;
  if (const int status = resolveServer("fetch", options, Protocol::Pop3, true, settings); status != kExitOk)
    return status;
  const ServerAddress& server = settings.server;
  const std::string& user = settings.user;
  job.maildrop = settings.stateName();
  // May come out empty when no place for it is known; prepareStore reports that, and only for
  // --new.
  job.statePath = fetchStatePath(job.maildrop);

  Secret password;
  // Asked for before prepareStore, so the state lock is not held while the prompt waits for an
  // answer.
  if (const int status = obtainPasswordFor("fetch", options, settings, password); status != kExitOk)
    return status;
  if (!listing) {
    if (const int status = prepareStore(job); status != kExitOk) return status;
  }

  Pop3Session session;
  int32_t code = Kvo_EmailCreatePop3Session(session.out(), server.host.c_str(), server.port);
  if (code != EMAIL_SUCCESS) return reportMailError("fetch: creating the POP3 session", code);
  SessionHandle s = session.get();
  traceSession(s);
  // A negative number stands for no timeout given and leaves the session's own in place.
  if (settings.timeoutSeconds >= 0) Kvo_EmailPop3SetTimeout(s, settings.timeoutSeconds);
  code = applySecurity(s, settings.security);
  if (code != EMAIL_SUCCESS) return reportMailError("fetch: setting up the session", code);
  code = Kvo_EmailPop3Connect(s);
  if (code != EMAIL_SUCCESS) {
    return reportMailError("fetch: connecting to " + server.display(), code,
                           replyAfterConnect(s, code, Protocol::Pop3), sessionErrorText(s));
  }
  code = Kvo_EmailPop3Login(s, user.c_str(), password.c_str(), 0);
  if (code != EMAIL_SUCCESS) {
    // The server's reply is read from the session before the disconnect, whose own exchange could
    // replace it.
    reportMailError("fetch: logging in as " + user + " at " + server.display(), code, lastPop3Reply(s));
    Kvo_EmailPop3Disconnect(s);
    return kExitMailError;
  }

  int status;
  if (listing) {
    status = printListing(s, options.has("json"));
  } else {
    std::vector<Listed> wanted;
    // --all, --new and a bare --maildir or --mbox start from the full list; retrieve filters it
    // for --new.
    if (!options.has("get")) {
      code = listMessages(s, wanted);
      status = code == EMAIL_SUCCESS ? retrieve(s, wanted, job)
                                     : reportMailError("fetch: listing the maildrop", code, lastPop3Reply(s));
    } else {
      status = kExitOk;
      for (const uint32_t number : numbers) {
        uint32_t size = 0;
        // Gets the size for the progress bar and checks each number before anything is retrieved.
        // With five messages on the server, --get 2,99 stops at 99 and message 2 is not fetched
        // either.
        code = Kvo_EmailPop3GetMessageSize(s, static_cast<int32_t>(number), &size);
        if (code != EMAIL_SUCCESS) {
          status = reportMailError("fetch: message " + std::to_string(number), code, lastPop3Reply(s));
          break;
        }
        wanted.push_back({number, size});
      }
      if (status == kExitOk) status = retrieve(s, wanted, job);
    }
  }

  // QUIT also makes the server apply the deletion marks, so it runs after a partial failure too:
  // every marked message has been stored (and recorded).
  code = Kvo_EmailPop3Disconnect(s);
  // An earlier failure has been reported already and its status is kept. After a run that went
  // well, a failed QUIT still has to count as an error, since with --delete it means the marks
  // were not carried out.
  if (code != EMAIL_SUCCESS && status == kExitOk) {
    const std::string what = options.has("delete") ? "fetch: closing the connection (no message was deleted)"
                                                   : "fetch: closing the connection";
    reportMailError(what, code, lastPop3Reply(s));
    return kExitMailError;
  }
  return status;
}

}  // namespace kvomail
