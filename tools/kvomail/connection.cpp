/*
 * Turns options and account settings into what a mail session needs: a server address, a user, a
 * security choice and a password. resolveServer comes first, since obtainPassword reads the
 * account, user and host it stores in ServerSettings; applySecurity then puts the chosen security
 * on a session handle. An option takes precedence over the account's key, and a default comes
 * last. The inner helpers put a message in an error string, while resolveServer and
 * obtainPasswordFor report it and return an exit status. The remaining functions fetch the
 * session's last reply or error text.
 */
#include "connection.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "library.h"
#include "names.h"
#include "netrc.h"
#include "os.h"
#include "output.h"
#include "private_file.h"

namespace kvomail {

// A host containing a colon is an IPv6 address and gets brackets, so that the port stays
// recognisable: "::1" with port 25 gives "[::1]:25". parseServer accepts that form again.
std::string ServerAddress::display() const {
  const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return shownHost + ":" + std::to_string(port);
}

// Accepts HOST, HOST:PORT, [HOST] and [HOST]:PORT. Text with two or more colons and no brackets,
// such as "::1", is taken as a host without a port. out is written only on success; on failure
// error says what was wrong.
bool parseServer(const std::string& text, uint16_t defaultPort, ServerAddress& out, std::string& error) {
  std::string host = text;
  std::string port;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) {
      error = "unclosed '[' in --server '" + text + "'";
      return false;
    }
    // For "[::1]:2525" the bracket closes at index 4, so the host is the three characters "::1"
    // and rest is ":2525".
    host = text.substr(1, close - 1);
    const std::string rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') {
        error = "unexpected text after ']' in --server '" + text + "'";
        return false;
      }
      port = rest.substr(1);
      if (port.empty()) {
        error = "no port after ':' in --server '" + text + "'";
        return false;
      }
    }
  } else if (const size_t colon = text.find(':');
             colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
    // Reached only with exactly one colon, so "host:25" is split while a bare IPv6 address stays
    // whole.
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (port.empty()) {
      error = "no port after ':' in --server '" + text + "'";
      return false;
    }
  }
  if (host.empty()) {
    error = "no host in --server '" + text + "'";
    return false;
  }
  // The default stands unless a port was written. parseNumber is held to 1 to 65535, so the cast
  // to 16 bits below loses nothing.
  uint64_t number = defaultPort;
  if (!port.empty() && !parseNumber(port, 1, 65535, number)) {
    error = "invalid port '" + port + "' in --server";
    return false;
  }
  out.host = host;
  out.port = static_cast<uint16_t>(number);
  return true;
}

// Runs before value_ is destroyed, so the bytes are overwritten while the string still owns its
// memory.
Secret::~Secret() { os::wipeBytes(value_.data(), value_.size()); }

// The old value is wiped before the string can give up its memory. data must not point into this
// Secret, because the wipe would destroy it before the copy.
void Secret::assign(const char* data, size_t size) {
  os::wipeBytes(value_.data(), value_.size());
  value_.clear();
  value_.reserve(size + 1);  // one allocation, so no copy is left behind in freed memory
  value_.assign(data, size);
}

namespace {

// The size in bytes of the prompt's buffer. Password files and command output are read with four
// times this, 4096, because the limit there applies to the whole text and not only to its first
// line.
constexpr size_t kMaxPassword = 1024;

// Asks on the console. Having none to ask on is a usage error, because the user can cure it by
// naming another source; the message lists them.
PasswordResult promptPassword(const std::string& prompt, Secret& password, std::string& error) {
  char buffer[kMaxPassword];
  size_t length = 0;
  const os::PromptResult result = os::readWithoutEcho(prompt, buffer, sizeof buffer, length);
  if (result == os::PromptResult::NoConsole) {
    error = std::string(
                "no password: give --password-file FILE, set KVOMAIL_PASSWORD or name a source in the "
                "account (no ") +
            (os::kWindows ? "console" : "terminal") + " to ask on)";
    return PasswordResult::Usage;
  }
  if (result == os::PromptResult::NotEnded && length == 0) {
    error = "no password entered";
    return PasswordResult::Failed;
  }
  password.assign(buffer, length);
  // password has its own copy by now, so the one on the stack is cleared before the frame is left.
  os::wipeBytes(buffer, sizeof buffer);
  return PasswordResult::Ok;
}

// The first line of a command's output: a secret store (pass, a keyring tool) hands the secret over.
PasswordResult passwordFromCommand(const std::string& command, Secret& password, std::string& error) {
  std::string output;
  int status = 0;
  std::string why;
  if (!os::runForOutput(command, kMaxPassword * 4, output, status, why)) {
    error = "running passwordeval '" + command + "': " + why;
    return PasswordResult::Failed;
  }
  // The output is wiped here as well, since a command may print a secret and still fail. Only a
  // positive status is quoted; with a negative one the message goes without a number.
  if (status != 0) {
    wipe(output);
    error = "passwordeval '" + command + "' failed" +
            (status > 0 ? " with exit status " + std::to_string(status) : std::string());
    return PasswordResult::Failed;
  }
  // Takes the text up to the first line break, or the whole output if there is none, and drops one
  // CR before it. "abc\r\nx" gives length 4, then 3.
  size_t length = output.find('\n');
  if (length == std::string::npos) length = output.size();
  if (length > 0 && output[length - 1] == '\r') --length;
  // An empty first line is an error and not an empty password, so a silent command is noticed
  // before any login.
  if (length == 0) {
    wipe(output);
    error = "passwordeval '" + command + "' printed no password";
    return PasswordResult::Failed;
  }
  // The order matters: the source may be wiped only after password has copied from it.
  password.assign(output.data(), length);
  wipe(output);
  return PasswordResult::Ok;
}

// Applies the same first-line rule as passwordFromCommand, so notes may follow below the secret.
// It serves password files and token files alike. A missing file is a failure here, because the
// user named it.
PasswordResult passwordFromPrivateFile(const std::string& path, Secret& password, std::string& error) {
  std::string content;
  int err = 0;
  if (readPrivateFile(path, true, content, error, err, nullptr, kMaxPassword * 4) != PrivateFileResult::Ok) {
    // err is set only when the system gave a reason, which is then appended to the message.
    if (err != 0) error += ": " + systemText(err);
    return PasswordResult::Failed;
  }
  size_t length = content.find('\n');
  if (length == std::string::npos) length = content.size();
  if (length > 0 && content[length - 1] == '\r') --length;
  if (length == 0) {
    wipe(content);
    error = "password file '" + path + "' holds no password on its first line";
    return PasswordResult::Failed;
  }
  password.assign(content.data(), length);
  wipe(content);
  return PasswordResult::Ok;
}

// ~/.netrc; Usage when it has no entry (the prompt comes next), Failed when it may not be used.
PasswordResult passwordFromNetrc(const ServerSettings& settings, Secret& password, std::string& error) {
  const std::string path = os::netrcPath();
  if (path.empty()) return PasswordResult::Usage;
  std::string content;
  int err = 0;
  const PrivateFileResult read = readPrivateFile(path, true, content, error, err);
  // Having no such file is normal and lets the caller go on to the prompt. Any other trouble is
  // returned as Failed, which ends the search, so the user learns why the file was not used.
  if (read == PrivateFileResult::Missing) return PasswordResult::Usage;
  if (read != PrivateFileResult::Ok) {
    if (err != 0) error += ": " + systemText(err);
    return PasswordResult::Failed;
  }
  std::string found;
  // The result is kept in a variable so that the file's content can be wiped before either return.
  const bool has = netrcPassword(content, settings.server.host, settings.user, found);
  wipe(content);
  if (!has) return PasswordResult::Usage;
  password.assign(found.data(), found.size());
  wipe(found);
  return PasswordResult::Ok;
}

}  // namespace

// A name for what is stored per server. Without an account it is built from user, host and port,
// "user@host:110" for instance, and passed through safeFileName, as the parts may hold characters
// that a file name cannot.
std::string ServerSettings::stateName() const {
  if (fromAccount) return account.name;
  return safeFileName(user + "@" + server.host + ":" + std::to_string(server.port), "server");
}

// The first source that is present decides, in this order: --token-file, --password-file, the
// environment, the account's password, passwordeval and passwordfile, then netrc, then the prompt.
// If the chosen source fails, the later ones are not tried. Access tokens take the same path as
// passwords.
PasswordResult obtainPassword(const ParsedOptions& options, const ServerSettings& settings, Secret& password,
                              std::string& error) {
  if (options.has("token-file")) return passwordFromPrivateFile(options.value("token-file"), password, error);
  if (options.has("password-file"))
    return passwordFromPrivateFile(options.value("password-file"), password, error);
  // The test is whether the variable is set, not whether it has text, so an empty one also ends
  // the search.
  if (const char* fromEnvironment = std::getenv("KVOMAIL_PASSWORD"); fromEnvironment != nullptr) {
    password.assign(fromEnvironment, std::strlen(fromEnvironment));
    return PasswordResult::Ok;
  }
  const Account& account = settings.account;
  if (account.has("password")) {
    const std::string inline_ = account.get("password");
    password.assign(inline_.data(), inline_.size());
    return PasswordResult::Ok;
  }
  if (account.has("passwordeval")) return passwordFromCommand(account.get("passwordeval"), password, error);
  if (account.has("passwordfile"))
    return passwordFromPrivateFile(account.get("passwordfile"), password, error);
  // Only Usage, meaning that there is no entry, goes on to the prompt; both a password and a
  // failure are returned from here.
  if (const PasswordResult netrc = passwordFromNetrc(settings, password, error);
      netrc != PasswordResult::Usage)
    return netrc;
  return promptPassword("Password for " + settings.user + " at " + settings.server.display() + ": ", password,
                        error);
}

// Reports the failure in the command's name and turns the three results into exit statuses, so a
// caller only has to compare with kExitOk.
int obtainPasswordFor(std::string_view command, const ParsedOptions& options, const ServerSettings& settings,
                      Secret& password) {
  std::string error;
  const PasswordResult result = obtainPassword(options, settings, password, error);
  if (result == PasswordResult::Usage) return reportUsage(command, error);
  if (result == PasswordResult::Failed) return reportFailure(std::string(command) + ": " + error);
  return kExitOk;
}

// Appends to the rules a command already has. The names are looked up as plain strings in
// resolveServer, obtainPassword and checkSecurityOptions, so renaming one here means changing it
// there too.
void addServerOptions(std::vector<OptionRule>& rules) {
  rules.push_back({"server", 's', Arity::Value, false});
  rules.push_back({"user", 'u', Arity::Value, false});
  rules.push_back({"password-file", 0, Arity::Value, false});
  rules.push_back({"timeout", 0, Arity::Value, false});
  rules.push_back({"account", 0, Arity::Value, false});
  rules.push_back({"config", 0, Arity::Value, false});
  rules.push_back({"security", 0, Arity::Value, false});
  rules.push_back({"cafile", 0, Arity::Value, false});
  rules.push_back({"insecure", 0, Arity::Flag, false});
  rules.push_back({"auth", 0, Arity::Value, false});
  rules.push_back({"token-file", 0, Arity::Value, false});
  // Accepted only to refuse it with a clear message: a password in argv is visible to every user.
  rules.push_back({"password", 0, Arity::Value, true});
}

namespace {

// Loads the configuration file: Ok, Missing (only when it was not named), or the error reported.
int loadConfig(std::string_view command, const ParsedOptions& options, ConfigFile& config, bool& missing) {
  missing = false;
  const bool named = options.has("config");
  const std::string path = named ? options.value("config") : os::defaultConfigPath();
  if (path.empty()) {
    missing = true;
    return kExitOk;
  }
  std::string text, error;
  int err = 0;
  const PrivateFileResult read = readPrivateFile(path, false, text, error, err, configHoldsSecret);
  // A missing file at the default path is no error, because --server may be enough. A file named
  // with --config must exist and falls through to the error below.
  if (read == PrivateFileResult::Missing && !named) {
    missing = true;
    return kExitOk;
  }
  if (read != PrivateFileResult::Ok) {
    // The text may hold a password, so it is wiped on this path as well as after parsing.
    wipe(text);
    if (err != 0) return reportSystemError(std::string(command) + ": " + error, err);
    return reportFailure(std::string(command) + ": " + error);
  }
  // The result is stored first so that the text is wiped whether or not parsing succeeded; config
  // keeps what it needs.
  const bool parsed = parseConfig(text, path, config, error);
  wipe(text);
  if (!parsed) return reportFailure(std::string(command) + ": " + error);
  return kExitOk;
}

}  // namespace

// Fills settings from the options and, where needed, the configuration file. It reports its own
// errors, so the caller just returns a status other than kExitOk. The steps depend on each other:
// account, then server, then port, then security, whose default follows from the port.
int resolveServer(std::string_view command, const ParsedOptions& options, Protocol protocol,
                  bool userRequired, ServerSettings& settings) {
  if (options.has("password")) {
    return reportUsage(command,
                       "passwords are not taken from the command line; use --password-file FILE, "
                       "KVOMAIL_PASSWORD, the configuration file or the prompt");
  }
  // -1 marks that no --timeout was given; a given one lies between 1 and 3600.
  settings.timeoutSeconds = -1;
  if (options.has("timeout")) {
    uint64_t seconds = 0;
    if (!parseNumber(options.value("timeout"), 1, 3600, seconds))
      return reportUsage(command,
                         "invalid --timeout '" + options.value("timeout") + "' (seconds, 1 to 3600)");
    settings.timeoutSeconds = static_cast<int32_t>(seconds);
  }
  // The configuration file is read when an account is asked for, or when no server is given.
  if (options.has("account") || !options.has("server")) {
    ConfigFile config;
    bool missing = false;
    // status covers real errors only. An absent default file comes back as kExitOk with missing
    // set, and the message below depends on whether an account was asked for.
    if (const int status = loadConfig(command, options, config, missing); status != kExitOk) return status;
    if (missing) {
      if (options.has("account"))
        return reportUsage(command, "--account needs a configuration file (" + os::defaultConfigPath() + ")");
      return reportUsage(
          command, "--server HOST[:PORT] is required (or an account in " + os::defaultConfigPath() + ")");
    }
    std::string error;
    // The account name may be empty here, when the file is read only because --server is absent.
    if (!selectAccount(config, options.value("account"), settings.account, error))
      return reportUsage(command, error);
    settings.fromAccount = true;
  }
  // If the configuration was not read, this is the account as the caller passed it in, and the
  // lookups below work on that.
  const Account& account = settings.account;
  const bool smtp = protocol == Protocol::Smtp;
  const uint16_t defaultPort = smtp ? 25 : 110;
  std::string error;
  std::string serverText = options.value("server");
  // The protocol's own key comes before the general one, so one account can name different
  // machines for sending and fetching.
  if (serverText.empty()) serverText = account.get(smtp ? "smtpserver" : "pop3server");
  if (serverText.empty()) serverText = account.get("server");
  if (serverText.empty()) return reportUsage(command, "account '" + account.name + "' names no server");
  if (!parseServer(serverText, defaultPort, settings.server, error)) return reportUsage(command, error);
  // A port in --server wins; else the account's protocol port, else its port.
  if (!options.has("server") && serverText.find(':') == std::string::npos) {
    // With smtpport 587 and port 2525 in the account, SMTP uses 587 and POP3, lacking a pop3port,
    // uses 2525. With neither key the default set by parseServer remains.
    std::string port = account.get(smtp ? "smtpport" : "pop3port");
    if (port.empty()) port = account.get("port");
    if (!port.empty()) {
      uint64_t number = 0;
      if (!parseNumber(port, 1, 65535, number))
        return reportUsage(command, "invalid port '" + port + "' in account '" + account.name + "'");
      settings.server.port = static_cast<uint16_t>(number);
    }
  }
  // Must come after the port is final, because ports 465 and 995 change the default security mode.
  if (!checkSecurityOptions(options, account, settings.server.port, settings.security, error))
    return reportUsage(command, error);
  settings.user = options.has("user") ? options.value("user") : account.get("user");
  if (userRequired && settings.user.empty()) return reportUsage(command, "--user USER is required");
  return kExitOk;
}

namespace {

// Shared by the three getters below, which differ only in the library function they pass. A null
// session, a failed call and a text that is really empty all give an empty string, so callers
// cannot tell them apart.
std::string sessionText(int32_t(KVO_EMAIL_CALL* get)(SessionHandle, char*, int32_t*), SessionHandle session) {
  if (session == nullptr) return {};
  char buffer[2048];
  int32_t length = sizeof buffer;
  if (get(session, buffer, &length) != EMAIL_SUCCESS) return {};
  // Accepts lengths from 0 to 2047 only, so that the string built below cannot read past the
  // buffer.
  if (length < 0 || length >= static_cast<int32_t>(sizeof buffer)) return {};
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace

std::string lastSmtpReply(SessionHandle session) {
  return sessionText(Kvo_EmailSmtpGetLastServerResponse, session);
}

std::string lastPop3Reply(SessionHandle session) {
  return sessionText(Kvo_EmailPop3GetLastServerResponse, session);
}

// After a TLS or certificate error the cause is not in a server reply, so none is returned that
// could be mistaken for it.
std::string replyAfterConnect(SessionHandle session, int32_t code, Protocol protocol) {
  if (code == EMAIL_ERR_TLS || code == EMAIL_ERR_CERTIFICATE) return {};
  return protocol == Protocol::Smtp ? lastSmtpReply(session) : lastPop3Reply(session);
}

std::string sessionErrorText(SessionHandle session) {
  return sessionText(Kvo_EmailGetSessionErrorText, session);
}

// Repeats the names and defaults that checkSecurityOptions applies; the two must be changed
// together.
const char* const kSecurityOptionsHelp =
    "  --security none|starttls|tls\n"
    "                            starttls: upgrade the connection before logging in (the default);\n"
    "                            tls: TLS from the first byte (the default for ports 465 and 995);\n"
    "                            none: plain TCP, only when asked for\n"
    "  --cafile FILE             trust the CA certificates in FILE instead of the system's\n"
    "  --insecure                do not check the server's certificate (tests only)\n"
    "  --auth auto|login|plain|xoauth2|oauthbearer\n"
    "                            the login mechanism (default auto: PLAIN or LOGIN as offered, and\n"
    "                            never a password in the clear to another machine)\n"
    "  --token-file FILE         the OAuth 2.0 access token for xoauth2 and oauthbearer\n";

// Works out mode, CA file and login mechanism, and refuses combinations that contradict each
// other. choice is reset at the start and may be partly filled when this returns false, so it is
// to be used only after true.
bool checkSecurityOptions(const ParsedOptions& options, const Account& account, uint16_t port,
                          SecurityChoice& choice, std::string& error) {
  // An option wins over the account's key of the same name.
  const auto setting = [&](const char* name) {
    return options.has(name) ? options.value(name) : account.get(name);
  };
  // Separate from setting because a key that is present but empty must be noticed: an empty cafile
  // is refused below instead of silently meaning the system's certificates.
  const auto given = [&](const char* name) { return options.has(name) || account.has(name); };
  choice = SecurityChoice();
  // Port 465 or 995 gives TLS from the first byte, any other, such as 25, 110 or 587, gives
  // STARTTLS. Plain TCP therefore needs an explicit "none".
  choice.mode = port == 465 || port == 995 ? SECURITY_IMPLICIT : SECURITY_STARTTLS;
  if (given("security")) {
    const std::string mode = setting("security");
    if (mode == "none") {
      choice.mode = SECURITY_NONE;
    } else if (mode == "starttls") {
      choice.mode = SECURITY_STARTTLS;
    } else if (mode == "tls") {
      choice.mode = SECURITY_IMPLICIT;
    } else {
      error = "invalid --security '" + mode + "' (none, starttls or tls)";
      return false;
    }
  }
  choice.caFile = setting("cafile");
  // Read from the command line only; an account key of this name has no effect.
  choice.insecure = options.has("insecure");
  if (given("cafile") && choice.caFile.empty()) {
    error = "--cafile needs a file";
    return false;
  }
  // Both settings concern the certificate, which plain TCP does not have. A cafile from the
  // account counts too, so "--security none" is refused with such an account.
  if (choice.mode == SECURITY_NONE && (given("cafile") || choice.insecure)) {
    error = "--cafile and --insecure need --security starttls or tls";
    return false;
  }
  if (given("auth")) {
    const std::string name = setting("auth");
    const struct {
      const char* name;
      int32_t mechanism;
    } names[] = {{"auto", AUTH_AUTO},
                 {"login", AUTH_LOGIN},
                 {"plain", AUTH_PLAIN},
                 {"xoauth2", AUTH_XOAUTH2},
                 {"oauthbearer", AUTH_OAUTHBEARER}};
    bool known = false;
    // Names must match exactly, in lower case. Without an auth setting the mechanism stays as
    // SecurityChoice initialises it.
    for (const auto& entry : names) {
      if (name == entry.name) {
        choice.mechanism = entry.mechanism;
        known = true;
      }
    }
    if (!known) {
      error = "invalid --auth '" + name + "' (auto, login, plain, xoauth2 or oauthbearer)";
      return false;
    }
  }
  choice.usesToken = choice.mechanism == AUTH_XOAUTH2 || choice.mechanism == AUTH_OAUTHBEARER;
  // Without --token-file the token comes from the password sources, as a password would.
  if (!choice.usesToken && options.has("token-file")) {
    error = "--token-file needs --auth xoauth2 or oauthbearer";
    return false;
  }
  if (choice.usesToken && options.has("password-file")) {
    error = "give --token-file or --password-file, not both";
    return false;
  }
  return true;
}

// Sets mode, TLS options and login mechanism in that order. Each step runs only if the one before
// succeeded, and the first failing code is returned.
int32_t applySecurity(SessionHandle session, const SecurityChoice& choice) {
  int32_t code = Kvo_EmailSetSecurity(session, choice.mode);
  if (code == EMAIL_SUCCESS && choice.mode != SECURITY_NONE) {
    if (choice.insecure) {
      std::fputs("kvomail: warning: --insecure: the server's certificate and name are not checked\n", stderr);
    }
    // An empty path is passed as a null pointer, so that "no file chosen" is not taken for a file
    // with an empty name. With mode none this call is skipped.
    code = Kvo_EmailSetTlsOptions(session, choice.caFile.empty() ? nullptr : choice.caFile.c_str(), nullptr,
                                  choice.insecure ? TLS_FLAG_INSECURE : 0);
  }
  if (code == EMAIL_SUCCESS) code = Kvo_EmailSetAuthMechanism(session, choice.mechanism);
  return code;
}

}  // namespace kvomail
