// kvomail send: a message built from options, or a ready message (a file or standard input), sent
// through SMTP. "send -t" takes the recipients from the message, as a mail reader's sendmail.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "connection.h"
#include "library.h"
#include "message_builder.h"
#include "message_bytes.h"
#include "options.h"
#include "output.h"
#include "protocol_trace.h"
#include "ready_message.h"

namespace kvomail {

namespace {

// runSend prints this through a %s, ahead of the security and message option texts and a last line
// for --help. Each piece must therefore end in a newline, and a percent sign in it would need no
// doubling.
const char* const kHelpHead =
    "Usage: kvomail send [OPTIONS] [--account NAME | --server HOST[:PORT]] MESSAGE-OPTIONS\n"
    "       kvomail send [OPTIONS] [-f ADDRESS] (--to/--cc/--bcc ADDRESS... | -t) FILE.eml|-\n"
    "       kvomail send [OPTIONS] -t [-f ADDRESS] < FILE.eml\n"
    "\n"
    "Builds a message from options, or takes a ready message from FILE.eml or standard input ('-')\n"
    "and sends it unchanged (LF line ends go out as CR LF), through an SMTP server (EHLO, STARTTLS,\n"
    "AUTH with a user, MAIL, RCPT, DATA, QUIT). Shows a progress bar on a terminal.\n"
    "\n"
    "  --account NAME            the account of the configuration file to use (default: 'default',\n"
    "                            else the first); --server and --user override its settings\n"
    "  --config FILE             another configuration file\n"
    "  -s, --server HOST[:PORT]  the SMTP server (default port 25; [::1]:PORT for IPv6)\n"
    "  -u, --user NAME           log in as NAME\n"
    "  --password-file FILE      read the password from the first line of FILE; otherwise it comes\n"
    "                            from $KVOMAIL_PASSWORD, the account, ~/.netrc or a prompt (never argv)\n"
    "  --timeout SECONDS         wait at most this long for each reply (default 30)\n"
    "  -t, --read-recipients     send to the To, Cc and Bcc of the ready message (Bcc is removed)\n"
    "  -f, --envelope-from ADDR  the envelope sender (default: the account's 'from', else From)\n"
    "  -v, --verbose             print the protocol exchange on standard error\n";

// The bar that onSendProgress draws on, shared through a global because the callback ignores its
// session and last argument. It points at a local of runSend and is set only while transmit runs,
// so one send at a time can use it.
ProgressBar* activeBar = nullptr;

// Handed to the library by transmit only when the bar is enabled. The counts are expected to be
// non-negative: the casts would turn -1 into a huge unsigned number.
int32_t KVO_EMAIL_CALL onSendProgress(SessionHandle, int32_t sent, int32_t total, int32_t) {
  if (activeBar != nullptr) activeBar->update(static_cast<uint64_t>(sent), static_cast<uint64_t>(total));
  return 1;
}

// The addresses of --to, --cc and --bcc values (each may be a list).
std::vector<std::string> optionRecipients(const ParsedOptions& options) {
  std::vector<std::string> out;
  // The order of this list is the order of the recipients, and prepareReady keeps the first of two
  // equal addresses.
  for (const char* name : {"to", "cc", "bcc"}) {
    for (const auto& value : options.values(name)) {
      for (const auto& item : splitAddressList(value)) {
        // Only the bare address goes into the envelope, so a display name is dropped here, and an
        // item that yields no address is skipped without an error.
        const Mailbox mailbox = parseMailbox(item);
        if (!mailbox.address.empty()) out.push_back(mailbox.address);
      }
    }
  }
  return out;
}

void appendAddresses(const std::vector<AddressEntry>& entries, std::vector<std::string>& out) {
  for (const auto& entry : entries) {
    if (!entry.isGroup) {
      if (!entry.mailbox.address.empty()) out.push_back(entry.mailbox.address);
      continue;
    }
    for (const auto& member : entry.members) {
      if (!member.address.empty()) out.push_back(member.address);
    }
  }
}

// What transmit sends, in one of two forms. With ready false it uses composed alone; with ready
// true it uses text, envelopeFrom and recipients, and composed stays untouched. recipientCount is
// filled in both cases, for the closing line of runSend.
struct Outgoing {
  // Composed from options:
  Message composed;
  // Or ready-made:
  bool ready = false;
  std::string text;
  std::string envelopeFrom;
  std::vector<std::string> recipients;
  int recipientCount = 0;
};

// Fills the ready half of out and returns kExitOk, or reports the problem and returns its exit
// status. It needs settings already resolved, because the account may supply the envelope sender.
int prepareReady(const ParsedOptions& options, const ServerSettings& settings, Outgoing& out) {
  out.ready = true;
  // Without a file name this is reached only through -t, and the message then comes from standard
  // input.
  const std::string source = options.positionals().empty() ? "-" : options.positionals()[0];
  if (!readInput(source, out.text)) {
    return reportSystemError(
        "send: reading '" + (source == "-" ? std::string("standard input") : source) + "'", errno);
  }
  if (out.text.empty()) return reportFailure("send: the message is empty");
  out.recipients = optionRecipients(options);
  Message parsed;
  // The parsed copy serves only to read address fields; what goes out is out.text. Parsing happens
  // without -t too, since From may be needed below, so input that cannot be parsed is refused
  // either way.
  const int32_t code = parseMessageBytes(out.text, parsed);
  if (code != EMAIL_SUCCESS) return reportMailError("send: reading the message", code);
  // Adds to the recipients given by --to, --cc and --bcc and does not replace them.
  if (options.has("read-recipients")) {
    for (const int32_t field : {MAILBOX_FIELD_TO, MAILBOX_FIELD_CC, MAILBOX_FIELD_BCC}) {
      std::vector<AddressEntry> entries;
      // A field that cannot be read is passed over, as a message need not have all three. If none
      // gives an address and no option does, the empty check below stops the send.
      if (readAddressField(parsed.get(), field, entries) == EMAIL_SUCCESS)
        appendAddresses(entries, out.recipients);
    }
    out.text = withoutBccFields(out.text);
  }
  if (out.recipients.empty()) {
    return reportUsage("send", options.has("read-recipients") ? "the message names no To, Cc or Bcc recipient"
                                                              : "give --to, --cc or --bcc, or -t");
  }
  // The library sends one RCPT TO per address; the count shown should agree.
  std::vector<std::string> unique;
  for (auto& address : out.recipients) {
    // The comparison is exact, so addresses differing only in case count as two. For a, b, a the
    // result is a, b and the count is 2.
    if (std::find(unique.begin(), unique.end(), address) == unique.end())
      unique.push_back(std::move(address));
  }
  out.recipients = std::move(unique);
  out.recipientCount = static_cast<int>(out.recipients.size());
  // The first source present decides, even if it yields no address: an -f value without one ends
  // in the usage error below and does not fall back to the account or From.
  if (options.has("envelope-from")) {
    out.envelopeFrom = parseMailbox(options.value("envelope-from")).address;
  } else if (settings.account.has("from")) {
    out.envelopeFrom = parseMailbox(settings.account.get("from")).address;
  } else {
    std::vector<AddressEntry> from;
    if (readAddressField(parsed.get(), MAILBOX_FIELD_FROM, from) == EMAIL_SUCCESS && !from.empty())
      out.envelopeFrom = from.front().mailbox.address;
  }
  if (out.envelopeFrom.empty())
    return reportUsage("send", "no envelope sender: the message has no From; give -f ADDRESS");
  return kExitOk;
}

int32_t transmit(SessionHandle s, Outgoing& out, bool showProgress) {
  if (!out.ready) {
    return Kvo_EmailSmtpSendMessage(s, out.composed.get(), 0, showProgress ? onSendProgress : nullptr, 0);
  }
  // These pointers borrow from the strings in out.recipients, which must stay unchanged until the
  // send returns.
  std::vector<const char*> to;
  for (const auto& address : out.recipients) to.push_back(address.c_str());
  // The library takes the length as int32_t. A text of 2147483647 bytes still passes; one byte
  // more would not fit the cast below.
  if (out.text.size() > 0x7FFFFFFF) return EMAIL_ERR_INVALID_PARAMETER;
  return Kvo_EmailSmtpSendText(s, out.envelopeFrom.c_str(), to.data(), static_cast<int32_t>(to.size()),
                               out.text.data(), static_cast<int32_t>(out.text.size()),
                               showProgress ? onSendProgress : nullptr, 0);
}

}  // namespace

// Options, server settings, message and password are all settled before the session is created, so
// a mistake in any of them ends the command without a connection.
int runSend(int argc, char** argv) {
  std::vector<OptionRule> rules;
  addMessageOptions(rules);
  // sendmail's letters: -t reads the recipients, -f sets the envelope sender.
  for (auto& rule : rules) {
    // Must run after addMessageOptions and before the two rules below claim the letters. The long
    // forms --to and --from keep working.
    if (rule.name == "to" || rule.name == "from") rule.shortName = 0;
  }
  rules.push_back({"read-recipients", 't', Arity::Flag, false});
  rules.push_back({"envelope-from", 'f', Arity::Value, false});
  addServerOptions(rules);
  ParsedOptions options;
  std::string error;
  if (!parseOptions(rules, argc, argv, options, error)) return reportUsage("send", error);
  if (options.has("help")) {
    std::printf("%s%s%s  -h, --help                show this help\n", kHelpHead, kSecurityOptionsHelp,
                kMessageOptionsHelp);
    return kExitOk;
  }
  if (options.positionals().size() > 1) {
    return reportUsage("send", "unexpected argument '" + options.positionals()[1] + "'");
  }
  // Either a file name or -t selects the ready message; with neither, the message is built from
  // options.
  const bool ready = !options.positionals().empty() || options.has("read-recipients");
  if (ready) {
    // --to, --cc and --bcc are absent from this list because they name envelope recipients for a
    // ready message too.
    for (const char* option :
         {"from", "sender", "reply-to", "subject", "body-file", "html-file", "charset", "attach", "header"}) {
      if (options.has(option))
        return reportUsage(
            "send", std::string("--") + option + " builds a message; a ready message is sent as it is");
    }
  }
  ServerSettings settings;
  if (const int status = resolveServer("send", options, Protocol::Smtp, false, settings); status != kExitOk)
    return status;

  Outgoing out;
  if (ready) {
    if (const int status = prepareReady(options, settings, out); status != kExitOk) return status;
  } else {
    // The account's address is the author unless the message names one.
    if (!options.has("from") && settings.account.has("from"))
      options.add("from", settings.account.get("from"));
    // Checked here as well as by the library, so that a message that cannot go is not sent to a server first.
    if (!options.has("from")) return reportUsage("send", "--from is required (or 'from' in the account)");
    if (!options.has("to") && !options.has("cc") && !options.has("bcc")) {
      return reportUsage("send", "give at least one --to, --cc or --bcc");
    }
    // Reads the sender from options, so the account's address must have been added above by now.
    if (const int status = buildMessage(options, "send", out.composed, out.recipientCount); status != kExitOk)
      return status;
  }

  const std::string& user = settings.user;
  const ServerAddress& server = settings.server;
  Secret password;
  // An empty user means sending without a login, and then no password is looked up or prompted
  // for.
  if (!user.empty()) {
    if (const int status = obtainPasswordFor("send", options, settings, password); status != kExitOk)
      return status;
  }

  SmtpSession session;
  int32_t code = Kvo_EmailCreateSmtpSession(session.out(), server.host.c_str(), server.port);
  if (code != EMAIL_SUCCESS) return reportMailError("send: creating the SMTP session", code);
  SessionHandle s = session.get();
  traceSession(s);
  // A negative value leaves the session's timeout as the library set it; zero is passed on.
  if (settings.timeoutSeconds >= 0) Kvo_EmailSmtpSetTimeout(s, settings.timeoutSeconds);
  code = applySecurity(s, settings.security);
  if (code != EMAIL_SUCCESS) return reportMailError("send: setting up the session", code);

  code = Kvo_EmailSmtpConnect(s);
  if (code != EMAIL_SUCCESS) {
    return reportMailError("send: connecting to " + server.display(), code,
                           replyAfterConnect(s, code, Protocol::Smtp), sessionErrorText(s));
  }
  if (!user.empty()) {
    code = Kvo_EmailSmtpSetAuthInfo(s, user.c_str(), password.c_str());
    // Runs only if the credentials were accepted, and both failures share the report below.
    if (code == EMAIL_SUCCESS) code = Kvo_EmailSmtpLogin(s, 0);
    if (code != EMAIL_SUCCESS) {
      return reportMailError("send: logging in as " + user + " at " + server.display(), code,
                             lastSmtpReply(s));
    }
  }

  {
    // The block ends the bar's life before anything more is printed, and activeBar is cleared
    // first so that it never points at a dead object.
    ProgressBar bar("sending");
    activeBar = &bar;
    code = transmit(s, out, bar.enabled());
    activeBar = nullptr;
  }
  if (code != EMAIL_SUCCESS) return reportMailError("send: sending the message", code, lastSmtpReply(s));

  code = Kvo_EmailSmtpDisconnect(s);
  // This failure is reported but does not change the exit status, so a calling script has no cause
  // to send the same message twice.
  if (code != EMAIL_SUCCESS) {
    // The server has taken the message by now; only the goodbye failed.
    reportMailError("send: the message was accepted, but closing the connection failed", code,
                    lastSmtpReply(s));
  }
  // Output to a pipe or file stays silent on success.
  if (stdoutIsTerminal()) {
    std::printf("sent to %d recipient%s through %s\n", out.recipientCount, out.recipientCount == 1 ? "" : "s",
                server.display().c_str());
  }
  return kExitOk;
}

}  // namespace kvomail
