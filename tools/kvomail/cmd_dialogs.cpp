// kvomail view FILE.eml and kvomail compose-dialog: the library's two dialogs on the desktop.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "connection.h"
#include "library.h"
#include "message_builder.h"
#include "options.h"
#include "output.h"
#include "protocol_trace.h"

namespace kvomail {

namespace {

const char* const kViewHelp =
    "Usage: kvomail view [OPTIONS] FILE.eml\n"
    "\n"
    "Shows a message file in the view dialog and prints how the dialog ended: reply, reply-all,\n"
    "forward or closed. Needs a display (X11).\n"
    "\n"
    "  --title TEXT           the window caption (default: the file name)\n"
    "  --no-actions           gray out Reply, Reply to All and Forward\n"
    "  -h, --help             show this help\n";

const char* const kComposeHead =
    "Usage: kvomail compose-dialog [OPTIONS] --server HOST[:PORT]\n"
    "\n"
    "Opens the compose dialog on a message built from the options and sends what the user\n"
    "sends through the SMTP server. Prints how it ended: sent, updated or closed. Needs a\n"
    "display (X11).\n"
    "\n"
    "  -s, --server HOST[:PORT]  the SMTP server (default port 25; [::1]:PORT for IPv6)\n"
    "  -u, --user NAME           log in with AUTH LOGIN as NAME\n"
    "  --password-file FILE      read the password from the first line of FILE; otherwise it comes\n"
    "                            from $KVOMAIL_PASSWORD or a prompt on the terminal (never argv)\n"
    "  --timeout SECONDS         wait at most this long for each reply (default 30)\n"
    "  --title TEXT              the window caption (default: New Message)\n"
    "  --ask-update              ask whether to keep the changes when the dialog is closed\n"
    "  --save FILE               after an update, write the changed message to FILE\n";

// Turns a dialog result that is none of the known endings into a message and an exit code. A
// dialog that could not be created gets its own text, because the likely causes lie in the desktop
// and the installation rather than in the mail.
int dialogFailure(const char* command, int32_t code) {
  if (code == EMAIL_ERR_DIALOG_CREATE) {
    return reportFailure(std::string(command) +
                         ": no dialog could be shown (no display, or the window module "
                         "libkvoemail-dialogs.so is missing)");
  }
  return reportMailError(std::string(command) + ": the dialog", code);
}

}  // namespace

int runView(int argc, char** argv) {
  const std::vector<OptionRule> rules = {{"title", 0, Arity::Value, false},
                                         {"no-actions", 0, Arity::Flag, false}};
  ParsedOptions options;
  std::string error;
  if (!parseOptions(rules, argc, argv, options, error)) return reportUsage("view", error);
  if (options.has("help")) {
    std::printf("%s", kViewHelp);
    return kExitOk;
  }
  // Exactly one file is needed: none and several are both usage errors.
  if (options.positionals().size() != 1) return reportUsage("view", "give one message file");
  const std::string& path = options.positionals()[0];
  Message message;
  if (const int status = loadMessageFile("view", path, message); status != kExitOk) return status;
  // For "mail/a.eml" the caption is "a.eml". Without a slash rfind gives npos, and npos + 1 wraps
  // to 0, so the whole path is kept.
  const std::string title = options.has("title") ? options.value("title") : path.substr(path.rfind('/') + 1);
  // Save As stays available with --no-actions; the option takes away just the three actions that
  // would end the dialog with a reply or forward result.
  const uint32_t flags = options.has("no-actions")
                             ? VIEW_FLAG_SAVE_AS
                             : VIEW_FLAG_REPLY | VIEW_FLAG_REPLY_ALL | VIEW_FLAG_FORWARD | VIEW_FLAG_SAVE_AS;
  const int32_t result = Kvo_EmailShowViewDialog(message.get(), nullptr, title.c_str(), flags);
  // The return value carries either a way the dialog ended or an error code, so the endings are
  // matched first and the default branch treats the rest as a failure.
  switch (result) {
    case VIEW_RESULT_REPLY:
      std::printf("reply\n");
      return kExitOk;
    case VIEW_RESULT_REPLY_ALL:
      std::printf("reply-all\n");
      return kExitOk;
    case VIEW_RESULT_FORWARD:
      std::printf("forward\n");
      return kExitOk;
    case VIEW_RESULT_CLOSED:
      std::printf("closed\n");
      return kExitOk;
    default:
      return dialogFailure("view", result);
  }
}

// Runs in a fixed order: options, server settings, message, password, session, login, dialog.
// Errors in the options or the message thus surface before a password is asked for or a connection
// is opened, and the dialog gets a session that is ready to send.
int runComposeDialog(int argc, char** argv) {
  std::vector<OptionRule> rules = {{"title", 0, Arity::Value, false},
                                   {"ask-update", 0, Arity::Flag, false},
                                   {"save", 0, Arity::Value, false}};
  addMessageOptions(rules);
  addServerOptions(rules);
  ParsedOptions options;
  std::string error;
  if (!parseOptions(rules, argc, argv, options, error)) return reportUsage("compose-dialog", error);
  if (options.has("help")) {
    std::printf("%s%s  -h, --help                show this help\n", kComposeHead, kMessageOptionsHelp);
    return kExitOk;
  }
  if (!options.positionals().empty())
    return reportUsage("compose-dialog", "unexpected argument '" + options.positionals()[0] + "'");
  ServerSettings settings;
  // Fills settings from the options; the references below point into it, so it has to live as long
  // as they are used.
  if (const int status = resolveServer("compose-dialog", options, Protocol::Smtp, false, settings);
      status != kExitOk)
    return status;
  const ServerAddress& server = settings.server;
  const std::string& user = settings.user;

  Message message;
  int recipients = 0;
  if (const int status = buildMessage(options, "compose-dialog", message, recipients); status != kExitOk)
    return status;
  Secret password;
  // Without a user there is no login, so no password is looked for. It is obtained before
  // connecting, which keeps the server from waiting on an open connection while somebody types at
  // the prompt.
  if (!user.empty()) {
    if (const int status = obtainPasswordFor("compose-dialog", options, settings, password);
        status != kExitOk)
      return status;
  }

  SmtpSession session;
  int32_t code = Kvo_EmailCreateSmtpSession(session.out(), server.host.c_str(), server.port);
  if (code != EMAIL_SUCCESS) return reportMailError("compose-dialog: creating the SMTP session", code);
  SessionHandle s = session.get();
  traceSession(s);
  // A negative value means that no timeout was set, and the session keeps the one it has.
  if (settings.timeoutSeconds >= 0) Kvo_EmailSmtpSetTimeout(s, settings.timeoutSeconds);
  // Has to precede the connect, since the security mode decides how the connection is set up.
  code = applySecurity(s, settings.security);
  if (code != EMAIL_SUCCESS) return reportMailError("compose-dialog: setting up the session", code);
  code = Kvo_EmailSmtpConnect(s);
  if (code != EMAIL_SUCCESS) {
    return reportMailError("compose-dialog: connecting to " + server.display(), code,
                           replyAfterConnect(s, code, Protocol::Smtp), sessionErrorText(s));
  }
  if (!user.empty()) {
    // The login runs only when storing the name and password succeeded; code then holds the first
    // failure of the two, and one report serves both.
    code = Kvo_EmailSmtpSetAuthInfo(s, user.c_str(), password.c_str());
    if (code == EMAIL_SUCCESS) code = Kvo_EmailSmtpLogin(s, 0);
    if (code != EMAIL_SUCCESS)
      return reportMailError("compose-dialog: logging in as " + user + " at " + server.display(), code,
                             lastSmtpReply(s));
  }

  const std::string title = options.has("title") ? options.value("title") : "New Message";
  const uint32_t flags = options.has("ask-update") ? COMPOSE_FLAG_ASK_UPDATE : 0;
  // Sends through s, so the session must stay connected until the dialog returns. The message is
  // handed over by its handle and is the same object that --save writes afterwards.
  const int32_t result =
      Kvo_EmailSmtpShowSendDialog(s, message.get(), nullptr, title.c_str(), flags, nullptr, 0);
  // Comes before the switch so that the connection is closed for every way the dialog can end. The
  // result is already held in its own variable.
  Kvo_EmailSmtpDisconnect(s);
  switch (result) {
    case COMPOSE_RESULT_SENT:
      std::printf("sent\n");
      return kExitOk;
    // Without --save the changes go no further than this process, and the word is printed all the
    // same.
    case COMPOSE_RESULT_UPDATED:
      if (options.has("save")) {
        const std::string out = options.value("save");
        // Replaces an existing file without asking. When the save fails, "updated" is not printed,
        // so a script that reads the word can count on the file.
        code = Kvo_EmailSaveMessage(message.get(), out.c_str(), SAVE_FLAG_OVERWRITE);
        if (code != EMAIL_SUCCESS) return reportMailError("compose-dialog: saving '" + out + "'", code);
      }
      std::printf("updated\n");
      return kExitOk;
    case COMPOSE_RESULT_CLOSED:
      std::printf("closed\n");
      return kExitOk;
    default:
      return dialogFailure("compose-dialog", result);
  }
}

}  // namespace kvomail
