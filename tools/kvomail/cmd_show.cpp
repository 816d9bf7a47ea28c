// kvomail show FILE.eml: the headers that matter, the MIME structure and the plain text body.
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "html_text.h"
#include "library.h"
#include "mail_date.h"
#include "message_bytes.h"
#include "options.h"
#include "output.h"

namespace kvomail {

namespace {

// Nothing ties this text to the rules table in runShow, so an option added there has to be
// described here by hand.
const char* const kHelp =
    "Usage: kvomail show [--headers] [--json] [--raw] FILE.eml|-\n"
    "\n"
    "Prints From, To, Cc, Date and Subject, the MIME structure as a tree (part number, content type,\n"
    "disposition, file name, decoded size) and the plain text body; a message with only an HTML\n"
    "body shows a plain-text rendering of it. '-' reads the message from standard input.\n"
    "\n"
    "  --headers   print every header field instead of the five above\n"
    "  --json      print the same as one JSON object\n"
    "  --raw       print the message's bytes as they were read: unchanged to a file or pipe, with\n"
    "              control characters escaped (\\x1b) on a terminal, as in every other output\n"
    "  -h, --help  show this help\n";

// Parts nested deeper than this are listed without their own parts; real mail stays far below.
constexpr int kMaxDepth = 32;

struct Header {
  std::string name;
  std::string value;
};

// Part and Summary contain each other, so one must be declared ahead. Part can hold this
// incomplete type because it does so through a shared_ptr.
struct Summary;

// One node of the MIME tree. What gets filled depends on the kind: a multipart above the depth
// limit gets parts and leaves size at 0, other nodes get size. enclosed stays null unless the part
// is a message/rfc822 whose bytes could be decoded and parsed.
struct Part {
  std::string number;  // "2.1"
  std::string type;
  std::string disposition;
  std::string fileName;
  uint64_t size = 0;
  bool multipart = false;
  // A std::vector may be declared with a still incomplete element type since C++17, which lets the
  // struct nest itself by value.
  std::vector<Part> parts;
  std::shared_ptr<Summary> enclosed;  // a message/rfc822 part, read as a message of its own
};

// Holds copies of what the two printers need, so printText and printJson run without touching a
// message handle. Text that is absent from the message is an empty string here, which the printers
// leave out or write as null.
struct Summary {
  std::vector<AddressEntry> from, to, cc, replyTo;
  std::string date;     // as the library reads it, for the text form
  std::string dateRaw;  // the header as written
  std::string dateIso;
  std::string subject;
  std::string messageId;
  std::vector<Header> headers;
  std::string rootType;
  std::vector<Part> parts;
  // bodyType is the subtype alone, "plain" for text/plain. Test body first: findBodyText can fill
  // type and charset from a part whose text turned out empty.
  std::string body, bodyType, bodyCharset;
  bool renderedHtml = false;
};

// Declared ahead because the two recurse into each other: readSummary calls readParts, which calls
// readSummary for an enclosed message.
int32_t readSummary(MessageHandle* m, bool allHeaders, Summary& s, int depth);

// prefix must be given in lower case, since only text is lowered: "Multipart/Mixed" matches
// "multipart/", but a prefix of "Multipart/" would match nothing. This is a prefix test, so
// parameters or further letters after the match do not matter.
bool startsWithNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i] != '\0'; ++i) {
    // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined
    // behaviour. A text shorter than the prefix ends here as no match.
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Drops CR LF pairs and keeps the blank that begins the continuation line, so "a\r\n b" becomes "a
// b". A CR or LF standing alone is copied through.
std::string unfold(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
      ++i;
      continue;
    }
    out += value[i];
  }
  return out;
}

// Every header field, grouped by name in the order the names first appear.
std::vector<Header> readHeaders(MessageHandle* message) {
  // An empty field and a missing occurrence read alike through the interface, so an empty value
  // after the first occurrence is kept only when a non-empty one follows within this many.
  constexpr int kLookahead = 8;
  std::vector<Header> headers;
  int32_t count = 0;
  // On failure the list is empty, and printText then falls back to its five usual lines.
  if (Kvo_EmailGetHeadersCount(message, &count) != EMAIL_SUCCESS) return headers;
  for (int32_t i = 0; i < count; ++i) {
    std::string name;
    char value[1];
    // Only the name is wanted from this call; the value goes to a one-byte buffer and is ignored,
    // because headerValue fetches it below. The length is set again inside the lambda since the
    // call receives it by pointer and may change it.
    int32_t valueLength = sizeof value;
    readString(
        [&](char* b, int32_t* l) {
          valueLength = sizeof value;
          return Kvo_EmailGetHeaderByIndex(message, i, b, l, value, &valueLength, 0);
        },
        name);
    if (name.empty()) continue;
    // The first occurrence is kept even when empty, because the index loop has shown that the
    // field exists.
    headers.push_back({name, headerValue(message, name.c_str(), 0)});
    int pendingEmpty = 0;
    // Empty values are only counted until a non-empty one proves that they were real fields. With
    // occurrences 1 and 2 empty and 3 filled, two empty entries are added and then the third,
    // which keeps their order. Nine empty ones in a row end the loop and are dropped.
    for (int32_t occurrence = 1; pendingEmpty <= kLookahead; ++occurrence) {
      std::string next = headerValue(message, name.c_str(), occurrence);
      if (next.empty()) {
        ++pendingEmpty;
        continue;
      }
      for (; pendingEmpty > 0; --pendingEmpty) headers.push_back({name, ""});
      headers.push_back({name, std::move(next)});
    }
  }
  return headers;
}

// Appends the direct parts of parent to out and recurses into multiparts, with prefix carrying the
// parent's number. An entity the library cannot hand over is skipped, and a failed count leaves
// out as it was.
void readParts(MessageHandle* parent, const std::string& prefix, int depth, std::vector<Part>& out) {
  const auto isEnclosedMessage = [](const std::string& type) {
    return startsWithNoCase(type, "message/rfc822");
  };
  int32_t count = 0;
  if (Kvo_EmailGetMimeEntitiesCount(parent, &count) != EMAIL_SUCCESS) return;
  for (int32_t i = 0; i < count; ++i) {
    Message entity;
    if (Kvo_EmailGetMimeEntity(parent, entity.out(), i) != EMAIL_SUCCESS) continue;
    MessageHandle* e = entity.get();
    Part part;
    // Built from the index and not from out.size(), so a skipped entity leaves a gap instead of
    // renumbering the rest. Prefix "2" with i = 0 gives "2.1"; an empty prefix with i = 1 gives
    // "2".
    part.number = (prefix.empty() ? "" : prefix + ".") + std::to_string(i + 1);
    part.type = contentType(e);
    readString([&](char* b, int32_t* l) { return Kvo_EmailGetDispositionType(e, b, l); }, part.disposition);
    part.fileName = partFileName(e);
    part.multipart = startsWithNoCase(part.type, "multipart/");
    // A multipart at the depth limit takes the other branch: it keeps multipart set with an empty
    // parts list, so the tree shows it with 0 parts.
    if (part.multipart && depth < kMaxDepth) {
      readParts(e, part.number, depth + 1, part.parts);
    } else {
      part.size = decodedSize(e);
    }
    // The enclosed message is decoded into bytes and parsed into a handle of its own. If that
    // fails, the part is still listed, just without enclosed. The depth check covers these too, so
    // messages within messages cannot recurse without end.
    if (isEnclosedMessage(part.type) && depth < kMaxDepth) {
      std::string bytes(static_cast<size_t>(part.size), '\0');
      int32_t length = static_cast<int32_t>(bytes.size());
      Message inner;
      if (!bytes.empty() && Kvo_EmailGetDecodedMimeEntityBody(e, bytes.data(), &length) == EMAIL_SUCCESS &&
          parseMessageBytes(bytes, inner) == EMAIL_SUCCESS) {
        part.enclosed = std::make_shared<Summary>();
        // The result is ignored on purpose of the listing: a message whose address fields cannot
        // be read keeps the fields filled up to that point. Its own parts are numbered from "1"
        // again, as readSummary starts with an empty prefix.
        readSummary(inner.get(), false, *part.enclosed, depth + 1);
      }
    }
    out.push_back(std::move(part));
  }
}

// The text a reader reads first: the first text part of the wanted kind (text/plain, else any
// text) that is not an attachment, at any depth; mail often carries its text inside a nested
// multipart/alternative next to its attachments. A part without Content-Type is text/plain, or
// an enclosed message inside a multipart/digest.
bool findBodyText(MessageHandle* parent, int depth, bool plainOnly, Summary& s) {
  const bool digest = startsWithNoCase(contentType(parent), "multipart/digest");
  int32_t count = 0;
  // This limit agrees with readParts: both work on a container at depth 32 and go no deeper, so
  // the body comes from a part that the tree can show.
  if (depth > kMaxDepth || Kvo_EmailGetMimeEntitiesCount(parent, &count) != EMAIL_SUCCESS) return false;
  for (int32_t i = 0; i < count; ++i) {
    Message entity;
    if (Kvo_EmailGetMimeEntity(parent, entity.out(), i) != EMAIL_SUCCESS) continue;
    MessageHandle* e = entity.get();
    std::string type = contentType(e);
    if (type.empty()) type = digest ? "message/rfc822" : "text/plain";
    if (startsWithNoCase(type, "multipart/")) {
      // Only multiparts are entered. An enclosed message fails the text test below, so its text is
      // not taken for the body of the outer message.
      if (findBodyText(e, depth + 1, plainOnly, s)) return true;
      continue;
    }
    std::string disposition;
    readString([&](char* b, int32_t* l) { return Kvo_EmailGetDispositionType(e, b, l); }, disposition);
    if (!startsWithNoCase(type, plainOnly ? "text/plain" : "text/") ||
        startsWithNoCase(disposition, "attachment"))
      continue;
    s.body = decodedText(e);
    // The test above guarantees the five characters of "text/", so "text/html" leaves "html".
    s.bodyType = type.substr(5);
    readString([&](char* b, int32_t* l) { return Kvo_EmailGetContentParameter(e, "charset", b, l); },
               s.bodyCharset);
    if (s.bodyCharset.empty()) s.bodyCharset = "us-ascii";
    // A text part that decodes to nothing does not end the search; a later candidate overwrites
    // the fields it set.
    if (!s.body.empty()) return true;
  }
  return false;
}

// The first HTML part that is not an attachment, anywhere in the tree, in UTF-8.
bool findNestedHtml(MessageHandle* parent, int depth, std::string& html, std::string& charset) {
  int32_t count = 0;
  if (depth > kMaxDepth || Kvo_EmailGetMimeEntitiesCount(parent, &count) != EMAIL_SUCCESS) return false;
  for (int32_t i = 0; i < count; ++i) {
    Message entity;
    if (Kvo_EmailGetMimeEntity(parent, entity.out(), i) != EMAIL_SUCCESS) continue;
    MessageHandle* e = entity.get();
    const std::string type = contentType(e);
    if (startsWithNoCase(type, "multipart/")) {
      if (findNestedHtml(e, depth + 1, html, charset)) return true;
      continue;
    }
    std::string disposition;
    readString([&](char* b, int32_t* l) { return Kvo_EmailGetDispositionType(e, b, l); }, disposition);
    if (!startsWithNoCase(type, "text/html") || startsWithNoCase(disposition, "attachment")) continue;
    // html receives the converted text, while charset only records what the part declared, for the
    // line above the body.
    html = decodedText(e);
    readString([&](char* b, int32_t* l) { return Kvo_EmailGetContentParameter(e, "charset", b, l); },
               charset);
    return !html.empty();
  }
  return false;
}

// Fills s from one message, either the file itself or one enclosed in it; depth is the level of m
// in the whole file. Only a failure in From, To or Cc is returned, and s is then partly filled.
// Later steps leave their fields empty or fall back to something else.
int32_t readSummary(MessageHandle* m, bool allHeaders, Summary& s, int depth) {
  const struct {
    int32_t field;
    std::vector<AddressEntry>* target;
  } fields[] = {{MAILBOX_FIELD_FROM, &s.from}, {MAILBOX_FIELD_TO, &s.to}, {MAILBOX_FIELD_CC, &s.cc}};
  for (const auto& f : fields) {
    const int32_t code = readAddressField(m, f.field, *f.target);
    if (code != EMAIL_SUCCESS) return code;
  }
  // The result is dropped, so an unreadable Reply-To does not stop the message from being shown.
  readAddressField(m, MAILBOX_FIELD_REPLY_TO, s.replyTo);
  s.dateRaw = unfold(headerValue(m, "Date"));
  s.dateIso = isoDate(s.dateRaw);
  s.messageId = unfold(headerValue(m, "Message-ID"));
  if (readString([&](char* b, int32_t* l) { return Kvo_EmailGetDate(m, b, l, 8 | 16); }, s.date) !=
      EMAIL_SUCCESS) {
    s.date = unfold(headerValue(m, "Date"));  // a date the library cannot read is shown as written
  }
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetSubjectUtf8(m, b, l); }, s.subject);
  if (allHeaders) s.headers = readHeaders(m);
  s.rootType = contentType(m);
  readParts(m, "", depth, s.parts);
  if (!findBodyText(m, depth, true, s)) {
    // No plain text: an HTML body is shown as a rendering of it rather than as markup, and only
    // without one does any other text part stand in.
    std::string html, charset;
    if (findNestedHtml(m, depth, html, charset)) {
      // Line ends are made uniform before rendering, so htmlToText sees one kind only. Setting
      // renderedHtml tells the printers that the body is not the part's own text.
      s.body = htmlToText(toUnixLines(html));
      s.bodyType = "html";
      s.bodyCharset = charset.empty() ? "us-ascii" : charset;
      s.renderedHtml = true;
    } else {
      // The last resort accepts any text subtype. Its result is not needed: if this finds nothing
      // either, body stays empty and the printers say so or skip it.
      findBodyText(m, depth, false, s);
    }
  }
  return EMAIL_SUCCESS;
}

// Prints a line for each part and then its children, one level further in. A part that is not a
// multipart has no children here, so the recursion ends at once; the contents of an enclosed
// message appear only in the JSON form.
void printParts(const std::vector<Part>& parts, int depth) {
  for (const auto& part : parts) {
    // The first level is called with depth 1 and so gets four blanks, two more than the root type
    // that printText writes above it.
    std::string line(static_cast<size_t>(2 + 2 * depth), ' ');
    line += part.number + "  " + (part.type.empty() ? "text/plain (no Content-Type)" : part.type);
    if (!part.disposition.empty()) line += "  " + part.disposition;
    if (!part.fileName.empty()) line += "  \"" + part.fileName + "\"";
    if (part.multipart) {
      line += "  (" + std::to_string(part.parts.size()) + (part.parts.size() == 1 ? " part)" : " parts)");
    } else {
      line += "  " + std::to_string(part.size) + (part.size == 1 ? " byte" : " bytes");
    }
    // The line is escaped as a whole, because type, disposition and file name are text taken from
    // the message.
    std::printf("%s\n", displayText(line).c_str());
    printParts(part.parts, depth + 1);
  }
}

void printText(const Summary& s) {
  // The presence of headers decides the form, so no flag has to be passed: readSummary fills the
  // list only when it was asked to.
  if (!s.headers.empty()) {
    for (const auto& h : s.headers) {
      std::printf("%s: %s\n", displayText(h.name).c_str(), displayText(h.value).c_str());
    }
  } else {
    const struct {
      const char* label;
      std::string value;
    } lines[] = {{"From:    ", formatAddressEntries(s.from)},
                 {"To:      ", formatAddressEntries(s.to)},
                 {"Cc:      ", formatAddressEntries(s.cc)},
                 {"Date:    ", s.date},
                 {"Subject: ", s.subject}};
    for (const auto& line : lines) {
      if (!line.value.empty()) std::printf("%s%s\n", line.label, displayText(line.value).c_str());
    }
  }
  std::printf("\nStructure:\n  %s\n",
              s.rootType.empty() ? "text/plain (no Content-Type)" : displayText(s.rootType).c_str());
  printParts(s.parts, 1);
  if (!s.body.empty()) {
    if (s.renderedHtml) {
      std::printf("\nBody (text/html; charset=%s, shown as plain text: no text/plain part):\n",
                  displayText(s.bodyCharset).c_str());
    } else {
      std::printf("\nBody (text/%s; charset=%s):\n", displayText(s.bodyType).c_str(),
                  displayText(s.bodyCharset).c_str());
    }
    std::string body = displayText(s.body);
    // Ends the output with a line break without adding a second one to a body that already has it.
    if (body.back() != '\n') body += '\n';
    std::fwrite(body.data(), 1, body.size(), stdout);
  }
}

// Keeps a missing name apart from an empty one: null when hasName is false, otherwise the string,
// even if it is empty.
void jsonMailbox(JsonWriter& json, const Mailbox& mailbox) {
  json.beginObject();
  json.key("name");
  if (mailbox.hasName) {
    json.string(mailbox.name);
  } else {
    json.null();
  }
  json.field("address", mailbox.address);
  json.endObject();
}

// Groups keep their members in a nested array, so an entry has either "name" and "address" or
// "group" and "members".
void jsonAddresses(JsonWriter& json, const char* name, const std::vector<AddressEntry>& entries) {
  json.key(name);
  json.beginArray();
  for (const auto& entry : entries) {
    if (!entry.isGroup) {
      jsonMailbox(json, entry.mailbox);
      continue;
    }
    json.beginObject();
    json.field("group", entry.groupName);
    json.key("members");
    json.beginArray();
    for (const auto& member : entry.members) jsonMailbox(json, member);
    json.endArray();
    json.endObject();
  }
  json.endArray();
}

// Writes the key in either case, so a reader finds the same keys for each message. An empty string
// and a missing value both become null.
void jsonOptional(JsonWriter& json, const char* name, const std::string& value) {
  json.key(name);
  if (value.empty()) {
    json.null();
  } else {
    json.string(value);
  }
}

// Declared ahead because jsonParts calls it for an enclosed message, and it calls jsonParts in
// turn.
void jsonSummary(JsonWriter& json, const Summary& s, bool allHeaders);

// Writes the "parts" key and its array into the object the caller has open. A multipart gets a
// nested "parts" in place of "size".
void jsonParts(JsonWriter& json, const std::vector<Part>& parts) {
  json.key("parts");
  json.beginArray();
  for (const auto& part : parts) {
    json.beginObject();
    json.field("part", part.number);
    jsonOptional(json, "type", part.type);
    jsonOptional(json, "disposition", part.disposition);
    jsonOptional(json, "filename", part.fileName);
    if (part.multipart) {
      jsonParts(json, part.parts);
    } else {
      json.field("size", part.size);
    }
    if (part.enclosed) {
      json.key("message");
      json.beginObject();
      jsonSummary(json, *part.enclosed, false);
      json.endObject();
    }
    json.endObject();
  }
  json.endArray();
}

// Flattens the tree in reading order. Multiparts are entered but not listed; a leaf counts if it
// is marked as an attachment, has a file name (an inline image, say) or holds an enclosed message.
// Attachments inside that message are left to its own "attachments" array.
void collectAttachments(const std::vector<Part>& parts, std::vector<const Part*>& out) {
  for (const auto& part : parts) {
    if (part.multipart) {
      collectAttachments(part.parts, out);
    } else if (startsWithNoCase(part.disposition, "attachment") || !part.fileName.empty() || part.enclosed) {
      out.push_back(&part);
    }
  }
}

// The keys of one message; the man page lists them.
void jsonSummary(JsonWriter& json, const Summary& s, bool allHeaders) {
  jsonAddresses(json, "from", s.from);
  jsonAddresses(json, "to", s.to);
  jsonAddresses(json, "cc", s.cc);
  jsonAddresses(json, "reply_to", s.replyTo);
  jsonOptional(json, "date", s.dateRaw);
  jsonOptional(json, "date_iso", s.dateIso);
  jsonOptional(json, "subject", s.subject);
  jsonOptional(json, "message_id", s.messageId);
  if (allHeaders) {
    json.key("headers");
    json.beginArray();
    for (const auto& h : s.headers) {
      json.beginObject();
      json.field("name", h.name);
      // Folding is removed before decoding, so the line breaks do not end up in the decoded value.
      // The text form prints the value without either step.
      json.field("value", decodedHeader(unfold(h.value)));
      json.endObject();
    }
    json.endArray();
  }
  json.key("structure");
  json.beginObject();
  jsonOptional(json, "type", s.rootType);
  jsonParts(json, s.parts);
  json.endObject();
  // These pointers lead into s.parts and stay valid because s is const and outlives the vector.
  std::vector<const Part*> attachments;
  collectAttachments(s.parts, attachments);
  json.key("attachments");
  json.beginArray();
  for (const Part* part : attachments) {
    json.beginObject();
    json.field("path", part->number);
    jsonOptional(json, "type", part->type);
    jsonOptional(json, "name", part->fileName);
    json.field("size", part->size);
    json.endObject();
  }
  json.endArray();
  json.key("body");
  if (s.body.empty()) {
    json.null();
  } else {
    json.beginObject();
    // Puts back the "text/" that was cut off when the body was found. For a rendered body this
    // says text/html although "text" holds plain text; "rendered_from_html" tells the two apart.
    json.field("type", "text/" + s.bodyType);
    json.field("charset", s.bodyCharset);
    json.key("rendered_from_html");
    json.boolean(s.renderedHtml);
    json.field("text", toUnixLines(s.body));
    json.endObject();
  }
}

void printJson(const std::string& file, const Summary& s, bool allHeaders) {
  JsonWriter json;
  json.beginObject();
  json.field("file", file);
  jsonSummary(json, s, allHeaders);
  json.endObject();
  std::fputs(json.text().c_str(), stdout);
}

}  // namespace

// Runs one show command: options, loading, then one of three outputs. --raw is dealt with before
// the message is analysed, so it also works where readSummary would fail, and it takes precedence
// over --json and --headers.
int runShow(int argc, char** argv) {
  const std::vector<OptionRule> rules = {
      {"headers", 0, Arity::Flag, false}, {"json", 'j', Arity::Flag, false}, {"raw", 0, Arity::Flag, false}};
  ParsedOptions options;
  std::string error;
  if (!parseOptions(rules, argc, argv, options, error)) return reportUsage("show", error);
  if (options.has("help")) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (options.positionals().size() != 1) return reportUsage("show", "expected one message file");
  const std::string& file = options.positionals()[0];

  Message message;
  if (const int status = loadMessageFile("show", file, message); status != kExitOk) return status;
  if (options.has("raw")) {
    const std::string bytes = rawMessageText(message.get());
    // A file or pipe gets the bytes untouched; only a terminal gets the escaped form. fwrite with
    // an explicit size is needed because the bytes may contain zeros.
    const std::string shown = stdoutIsTerminal() ? displayText(bytes) : bytes;
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    return kExitOk;
  }
  Summary summary;
  // The message itself is level 1 for the depth limit. On failure the partly filled summary is not
  // printed.
  if (const int32_t code = readSummary(message.get(), options.has("headers"), summary, 1);
      code != EMAIL_SUCCESS) {
    return reportMailError("show: reading '" + file + "'", code);
  }
  if (options.has("json")) {
    printJson(file, summary, options.has("headers"));
  } else {
    printText(summary);
  }
  return kExitOk;
}

}  // namespace kvomail
