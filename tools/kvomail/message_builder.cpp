#include "message_builder.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os.h"
#include "output.h"

namespace kvomail {

const char* const kMessageOptionsHelp =
    "  --from ADDRESS         author, as 'Name <user@host>' or 'user@host'\n"
    "  --sender ADDRESS       the Sender mailbox (needed with more than one --from)\n"
    "  --reply-to ADDRESS     a Reply-To mailbox (repeatable)\n"
    "  --to ADDRESS           a recipient (repeatable; a comma-separated list works too)\n"
    "  --cc ADDRESS           a copy recipient (repeatable)\n"
    "  --bcc ADDRESS          a blind copy recipient, never shown in the headers (repeatable)\n"
    "  --subject TEXT         the subject (UTF-8 text)\n"
    "  --body-file FILE       the plain text body ('-': standard input); without it and without\n"
    "                         --html-file the body is read from standard input\n"
    "  --html-file FILE       an HTML body; with a text body as well the two become alternatives\n"
    "                         (attachments may go with both)\n"
    "  --charset NAME         charset of the bodies (default: US-ASCII, or UTF-8 for 8-bit text)\n"
    "  --attach FILE[;type=TYPE]\n"
    "                         attach a file, base64-encoded (repeatable); its type is TYPE, or\n"
    "                         guessed from the file name's extension (application/octet-stream\n"
    "                         when the extension is not known)\n"
    "  --header 'NAME: VALUE' add a header field (repeatable)\n";

void addMessageOptions(std::vector<OptionRule>& rules) {
  rules.push_back({"from", 'f', Arity::Value, true});
  rules.push_back({"sender", 0, Arity::Value, false});
  rules.push_back({"reply-to", 0, Arity::Value, true});
  rules.push_back({"to", 't', Arity::Value, true});
  rules.push_back({"cc", 'c', Arity::Value, true});
  rules.push_back({"bcc", 'b', Arity::Value, true});
  rules.push_back({"subject", 'S', Arity::Value, false});
  rules.push_back({"body-file", 0, Arity::Value, false});
  rules.push_back({"html-file", 0, Arity::Value, false});
  rules.push_back({"charset", 0, Arity::Value, false});
  rules.push_back({"attach", 'a', Arity::Value, true});
  rules.push_back({"header", 'H', Arity::Value, true});
}

namespace {

std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool readFile(const std::string& path, std::string& out, std::string& error) {
  const bool standardInput = path == "-";
  os::File file;
  if (standardInput) {
    file.useStandardInput();
  } else if (!file.openToRead(path, true)) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  out.clear();
  char buffer[65536];
  for (;;) {
    size_t got = 0;
    if (!file.read(buffer, sizeof buffer, got)) {
      error = "cannot read '" + (standardInput ? std::string("standard input") : path) +
              "': " + std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    out.append(buffer, got);
  }
  return true;
}

// Message text has CR LF line ends; files on this system have LF.
std::string toCrlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > 127) return false;
  }
  return true;
}

// 7bit when the text may go as it is, quoted-printable otherwise: it stays readable, where the
// library's automatic choice would be base64.
int32_t chooseEncoding(std::string_view crlfText) {
  if (!isAscii(crlfText)) return ENCODING_QUOTED_PRINTABLE;
  size_t lineStart = 0;
  for (;;) {
    const size_t end = crlfText.find("\r\n", lineStart);
    const size_t lineEnd = end == std::string_view::npos ? crlfText.size() : end;
    if (lineEnd - lineStart > 78) return ENCODING_QUOTED_PRINTABLE;
    if (end == std::string_view::npos) return ENCODING_7BIT;
    lineStart = end + 2;
  }
}

struct Body {
  std::string text;
  int32_t encoding = ENCODING_7BIT;
  bool eightBit = false;
};

bool loadBody(const std::string& path, std::string_view command, Body& body, int& status) {
  std::string raw, error;
  if (path == "-" && os::stdinIsTerminal()) {
    std::fprintf(stderr, "kvomail: reading the body from the terminal; end it with %s\n",
                 os::kWindows ? "Ctrl-Z and Enter" : "Ctrl-D");
  }
  if (!readFile(path, raw, error)) {
    status = reportFailure(std::string(command) + ": " + error);
    return false;
  }
  if (raw.find('\0') != std::string::npos) {
    status = reportFailure(std::string(command) + ": '" + path +
                           "' holds a NUL byte; a body must be text (attach binary files with --attach)");
    return false;
  }
  body.text = toCrlf(raw);
  body.encoding = chooseEncoding(body.text);
  body.eightBit = !isAscii(body.text);
  return true;
}

// Media types by file name extension. A table rather than content sniffing: the tool needs no
// further library or database at run time, the answer is the same on every machine, and the
// name is what the sender means (a .docx is a document to its reader, a zip file to a sniffer).
struct TypeByExtension {
  const char* extension;
  const char* type;
};

constexpr TypeByExtension kTypes[] = {
    {"txt", "text/plain"},
    {"text", "text/plain"},
    {"log", "text/plain"},
    {"csv", "text/csv"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"css", "text/css"},
    {"md", "text/markdown"},
    {"xml", "application/xml"},
    {"json", "application/json"},
    {"ics", "text/calendar"},
    {"vcf", "text/vcard"},
    {"eml", "message/rfc822"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"tgz", "application/gzip"},
    {"xz", "application/x-xz"},
    {"bz2", "application/x-bzip2"},
    {"7z", "application/x-7z-compressed"},
    {"tar", "application/x-tar"},
    {"rtf", "application/rtf"},
    {"ps", "application/postscript"},
    {"doc", "application/msword"},
    {"xls", "application/vnd.ms-excel"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"ico", "image/vnd.microsoft.icon"},
    {"heic", "image/heic"},
    {"mp3", "audio/mpeg"},
    {"ogg", "audio/ogg"},
    {"oga", "audio/ogg"},
    {"opus", "audio/ogg"},
    {"wav", "audio/wav"},
    {"flac", "audio/flac"},
    {"m4a", "audio/mp4"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"webm", "video/webm"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"avi", "video/x-msvideo"},
    {"asc", "application/pgp-signature"},
    {"sig", "application/pgp-signature"},
    {"p7s", "application/pkcs7-signature"},
};

// The command whose message is being built, for the error lines of the steps below.
std::string_view buildingFor = "kvomail";

int failed(std::string_view what, const std::string& value, int32_t code) {
  return reportMailError(std::string(buildingFor) + ": " + std::string(what) + " '" + value + "'", code);
}

}  // namespace

std::string guessedType(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& entry : kTypes) {
    if (extension == entry.extension) return entry.type;
  }
  return "application/octet-stream";
}

AttachRequest parseAttachRequest(std::string_view value) {
  AttachRequest rule;
  const size_t mark = value.rfind(";type=");
  if (mark != std::string_view::npos) {
    rule.path = std::string(value.substr(0, mark));
    rule.type = std::string(trim(value.substr(mark + 6)));
  } else {
    rule.path = std::string(value);
    rule.type = guessedType(value);
  }
  return rule;
}

std::vector<std::string> splitAddressList(std::string_view list) {
  std::vector<std::string> out;
  const auto push = [&](size_t from, size_t to) {
    const std::string_view item = trim(list.substr(from, to - from));
    if (!item.empty()) out.emplace_back(item);
  };
  bool quoted = false;
  int angle = 0;
  size_t start = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '<') {
      ++angle;
    } else if (c == '>' && angle > 0) {
      --angle;
    } else if (c == ',' && angle == 0) {
      push(start, i);
      start = i + 1;
    }
  }
  push(start, list.size());
  return out;
}

Mailbox parseMailbox(std::string_view text) {
  Mailbox mailbox;
  text = trim(text);
  const size_t open = text.rfind('<');
  if (open != std::string_view::npos && !text.empty() && text.back() == '>') {
    mailbox.address = std::string(trim(text.substr(open + 1, text.size() - open - 2)));
    const std::string_view name = trim(text.substr(0, open));
    if (!name.empty()) {
      mailbox.name = std::string(name);
      mailbox.hasName = true;
    }
  } else {
    mailbox.address = std::string(text);
  }
  return mailbox;
}

namespace {

// Adds one mailbox given as "Name <address>" or "address" with add; a
// refusal is reported against the option that gave it.
template <class Add>
int addMailbox(const std::string& text, const char* option, Add add) {
  const Mailbox parsed = parseMailbox(text);
  AddressPair pair{const_cast<char*>(parsed.address.c_str()),
                   parsed.hasName ? const_cast<char*>(parsed.name.c_str()) : nullptr};
  const int32_t result = add(&pair);
  if (result != EMAIL_SUCCESS) return failed(std::string(option), text, result);
  return kExitOk;
}

// Every mailbox of every value of one option, each added with add.
template <class Add>
int addMailboxes(const ParsedOptions& options, const char* name, Add add) {
  const std::string option = std::string("--") + name;
  for (const auto& value : options.values(name)) {
    for (const auto& item : splitAddressList(value)) {
      if (int status = addMailbox(item, option.c_str(), add)) return status;
    }
  }
  return kExitOk;
}

int addAddresses(const ParsedOptions& options, MessageHandle* m, int& recipients) {
  if (int s = addMailboxes(options, "from", [&](AddressPair* p) { return Kvo_EmailAddAuthor(m, p); }))
    return s;
  if (options.has("sender")) {
    if (int s = addMailbox(options.value("sender"), "--sender",
                           [&](AddressPair* p) { return Kvo_EmailSetSender(m, p); })) {
      return s;
    }
  }
  if (int s = addMailboxes(options, "reply-to", [&](AddressPair* p) { return Kvo_EmailAddReplyTo(m, p); })) {
    return s;
  }
  static const struct {
    const char* option;
    int32_t type;
  } kRecipientOptions[] = {{"to", RECIPIENT_TO}, {"cc", RECIPIENT_CC}, {"bcc", RECIPIENT_BCC}};
  for (const auto& kind : kRecipientOptions) {
    const int s = addMailboxes(options, kind.option, [&](AddressPair* p) {
      const int32_t code = Kvo_EmailAddRecipient(m, p, kind.type);
      if (code == EMAIL_SUCCESS) ++recipients;
      return code;
    });
    if (s != kExitOk) return s;
  }
  return kExitOk;
}

int addSubjectAndHeaders(const ParsedOptions& options, std::string_view command, MessageHandle* m) {
  if (options.has("subject")) {
    const int32_t code = Kvo_EmailSetSubject(m, options.value("subject").c_str());
    if (code != EMAIL_SUCCESS) return failed("--subject", options.value("subject"), code);
  }
  for (const auto& value : options.values("header")) {
    const size_t colon = value.find(':');
    if (colon == std::string::npos)
      return reportUsage(command, "--header '" + value + "' is not 'NAME: VALUE'");
    const std::string name(trim(std::string_view(value).substr(0, colon)));
    std::string_view fieldValue = std::string_view(value).substr(colon + 1);
    if (!fieldValue.empty() && fieldValue[0] == ' ') fieldValue.remove_prefix(1);
    const int32_t code = Kvo_EmailAddHeader(m, name.c_str(), std::string(fieldValue).c_str());
    if (code != EMAIL_SUCCESS) return failed("--header", value, code);
  }
  return kExitOk;
}

// The text body, the HTML body, or the text with the HTML as its alternative.
int setBodies(const ParsedOptions& options, std::string_view command, bool hasText, bool hasHtml,
              MessageHandle* m) {
  Body text, html;
  int status = kExitOk;
  if (hasText &&
      !loadBody(options.has("body-file") ? options.value("body-file") : "-", command, text, status)) {
    return status;
  }
  if (hasHtml && !loadBody(options.value("html-file"), command, html, status)) return status;
  const std::string charset = options.value("charset");
  const auto charsetFor = [&](const Body& body) -> const char* {
    if (!charset.empty()) return charset.c_str();
    return body.eightBit ? "UTF-8" : nullptr;  // null: the library's US-ASCII
  };

  const Body& body = hasText ? text : html;
  int32_t code = Kvo_EmailSetBody(m, body.text.c_str(), hasText ? BODY_FORMAT_PLAIN : BODY_FORMAT_HTML,
                                  nullptr, charsetFor(body), body.encoding);
  if (code == EMAIL_SUCCESS && hasText && hasHtml) {
    code = Kvo_EmailSetAlternativeBody(m, html.text.c_str(), charsetFor(html), html.encoding);
  }
  if (code == EMAIL_SUCCESS) return kExitOk;
  if (code == EMAIL_ERR_INVALID_CHARSET) return failed("--charset", charset, code);
  return reportMailError(std::string(command) + ": setting the body", code);
}

int addAttachments(const ParsedOptions& options, MessageHandle* m) {
  for (const auto& value : options.values("attach")) {
    const AttachRequest rule = parseAttachRequest(value);
    const int32_t code = Kvo_EmailAddAttachmentWithType(m, rule.path.c_str(), ENCODING_BASE64, nullptr,
                                                        nullptr, rule.type.c_str());
    if (code != EMAIL_SUCCESS) return failed("--attach", value, code);
  }
  return kExitOk;
}

}  // namespace

int buildMessage(const ParsedOptions& options, std::string_view command, Message& message, int& recipients) {
  buildingFor = command;
  recipients = 0;
  const std::string cmd(command);
  const bool hasHtml = options.has("html-file");
  const bool hasText = options.has("body-file") || !hasHtml;
  int32_t code = Kvo_EmailAllocateMessage(message.out());
  if (code != EMAIL_SUCCESS) return reportMailError(cmd + ": creating the message", code);
  MessageHandle* m = message.get();
  // Names, the subject, header values and file names go in as UTF-8; the library encodes them.
  code = Kvo_EmailSetComposeOptions(m, COMPOSE_OPTION_UTF8);
  if (code != EMAIL_SUCCESS) return reportMailError(cmd + ": setting the options", code);
  if (int s = addAddresses(options, m, recipients)) return s;
  if (int s = addSubjectAndHeaders(options, command, m)) return s;
  if (int s = setBodies(options, command, hasText, hasHtml, m)) return s;
  return addAttachments(options, m);
}

}  // namespace kvomail
