// kvomail send ... --server HOST[:PORT]: a message built from options, sent through SMTP.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "connection.h"
#include "library.h"
#include "message_builder.h"
#include "options.h"
#include "output.h"

namespace kvomail {

namespace {

const char* const kHelpHead =
    "Usage: kvomail send [OPTIONS] --server HOST[:PORT]\n"
    "\n"
    "Builds a message and sends it through an SMTP server (EHLO, STARTTLS, AUTH with --user, MAIL,\n"
    "RCPT, DATA, QUIT). Shows a progress bar on a terminal.\n"
    "\n"
    "  -s, --server HOST[:PORT]  the SMTP server (default port 25; [::1]:PORT for IPv6)\n"
    "  -u, --user NAME           log in as NAME\n"
    "  --password-file FILE      read the password from the first line of FILE; otherwise it comes\n"
    "                            from $KVOMAIL_PASSWORD or a prompt on the terminal (never argv)\n"
    "  --timeout SECONDS         wait at most this long for each reply (default 30)\n";

ProgressBar* activeBar = nullptr;

int32_t KVO_EMAIL_CALL onSendProgress(SessionHandle, int32_t sent, int32_t total, int32_t) {
  if (activeBar != nullptr) activeBar->update(static_cast<uint64_t>(sent), static_cast<uint64_t>(total));
  return 1;
}

}  // namespace

int runSend(int argc, char** argv) {
  std::vector<OptionSpec> specs;
  addMessageOptions(specs);
  addServerOptions(specs);
  ParsedOptions options;
  std::string error;
  if (!parseOptions(specs, argc, argv, options, error)) return reportUsage("send", error);
  if (options.has("help")) {
    std::printf("%s%s%s  -h, --help                show this help\n", kHelpHead, kSecurityOptionsHelp,
                kMessageOptionsHelp);
    return kExitOk;
  }
  if (!options.positionals().empty()) {
    return reportUsage("send", "unexpected argument '" + options.positionals()[0] + "'");
  }
  int32_t timeout = -1;
  ServerAddress server;
  if (!checkServerOptions(options, timeout, error) ||
      !parseServer(options.value("server"), 25, server, error)) {
    return reportUsage("send", error);
  }
  SecurityChoice security;
  if (!checkSecurityOptions(options, server.port, security, error)) return reportUsage("send", error);

  // Checked here as well as by the library, so that a message that cannot go is not sent to a server first.
  if (!options.has("from")) return reportUsage("send", "--from is required");
  if (!options.has("to") && !options.has("cc") && !options.has("bcc")) {
    return reportUsage("send", "give at least one --to, --cc or --bcc");
  }

  Message message;
  int recipients = 0;
  if (const int status = buildMessage(options, "send", message, recipients); status != kExitOk) return status;

  const std::string user = options.value("user");
  Secret password;
  if (options.has("user")) {
    if (const int status = obtainPasswordFor("send", options, user, server, password); status != kExitOk)
      return status;
  }

  SmtpSession session;
  int32_t code = Kvo_EmailCreateSmtpSession(session.out(), server.host.c_str(), server.port);
  if (code != EMAIL_SUCCESS) return reportMailError("send: creating the SMTP session", code);
  SessionHandle s = session.get();
  if (timeout >= 0) Kvo_EmailSmtpSetTimeout(s, timeout);
  code = applySecurity(s, security);
  if (code != EMAIL_SUCCESS) return reportMailError("send: setting up the session", code);

  code = Kvo_EmailSmtpConnect(s);
  if (code != EMAIL_SUCCESS) {
    // After a failed handshake the last reply is the server's go-ahead, which explains nothing.
    const bool handshake = code == EMAIL_ERR_TLS || code == EMAIL_ERR_CERTIFICATE;
    return reportMailError("send: connecting to " + server.display(), code,
                           handshake ? std::string() : lastSmtpReply(s), sessionErrorText(s));
  }
  if (options.has("user")) {
    code = Kvo_EmailSmtpSetAuthInfo(s, user.c_str(), password.c_str());
    if (code == EMAIL_SUCCESS) code = Kvo_EmailSmtpLogin(s, 0);
    if (code != EMAIL_SUCCESS) {
      return reportMailError("send: logging in as " + user + " at " + server.display(), code,
                             lastSmtpReply(s));
    }
  }

  {
    ProgressBar bar("sending");
    activeBar = &bar;
    code = Kvo_EmailSmtpSendMessage(s, message.get(), 0, bar.enabled() ? onSendProgress : nullptr, 0);
    activeBar = nullptr;
  }
  if (code != EMAIL_SUCCESS) return reportMailError("send: sending the message", code, lastSmtpReply(s));

  code = Kvo_EmailSmtpDisconnect(s);
  if (code != EMAIL_SUCCESS) {
    // The server has taken the message by now; only the goodbye failed.
    reportMailError("send: the message was accepted, but closing the connection failed", code,
                    lastSmtpReply(s));
  }
  if (stdoutIsTerminal()) {
    std::printf("sent to %d recipient%s through %s\n", recipients, recipients == 1 ? "" : "s",
                server.display().c_str());
  }
  return kExitOk;
}

}  // namespace kvomail
