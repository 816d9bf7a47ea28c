/*
 * Wraps the mail library's C calls, which fill a caller's buffer and report a length, in functions
 * that return strings and plain structs. Text values go through readString and byte blocks through
 * readBytes, which differ in how they size the buffer. The getters built on them give an empty
 * result or the undecoded value on failure, while readAddressField passes the library's code on.
 * Addresses are copied out of library memory before it is freed, so the two format functions work
 * on data of their own.
 */
#include "library.h"

#include <cerrno>
#include <cstring>

#include "message_bytes.h"
#include "os.h"
#include "output.h"

namespace kvomail {

int loadMessageFile(std::string_view command, const std::string& path, Message& out) {
  if (path == "-") {
    // A pipe: the whole message is read, then parsed in memory.
    std::string bytes;
    if (!readInput(path, bytes))
      return reportSystemError(std::string(command) + ": reading standard input", errno);
    const int32_t code = parseMessageBytes(bytes, out);
    if (code != EMAIL_SUCCESS)
      return reportMailError(std::string(command) + ": reading standard input", code);
    return kExitOk;
  }
  // The library reports any file problem as one code; the system's reason is more use to a user.
  if (os::File file; !file.openToRead(path))
    return reportSystemError(std::string(command) + ": opening '" + path + "'", errno);
  // The library loads the file by its path; the handle above served only to find out whether it
  // opens.
  const int32_t code = Kvo_EmailLoadMessage(out.out(), path.c_str());
  if (code != EMAIL_SUCCESS) return reportMailError(std::string(command) + ": loading '" + path + "'", code);
  return kExitOk;
}

// Tries a 512-byte buffer first and calls get again only for longer values. A value of 600
// characters makes the first call report 601; the second fills a buffer of that size and reports
// 600, which becomes the string's length. out changes only on success, so callers that ignore the
// code still see their empty string.
int32_t readString(const std::function<int32_t(char*, int32_t*)>& get, std::string& out) {
  char local[512];
  int32_t length = sizeof local;
  int32_t code = get(local, &length);
  if (code != EMAIL_SUCCESS) return code;
  if (length < static_cast<int32_t>(sizeof local)) {
    out.assign(local, static_cast<size_t>(length));
    return code;
  }
  // Too small: the length word now holds the size needed, NUL included.
  std::string buffer(static_cast<size_t>(length), '\0');
  int32_t size = length;
  code = get(buffer.data(), &size);
  if (code != EMAIL_SUCCESS) return code;
  if (size >= length) return EMAIL_ERR_FAILED;  // the value grew between two calls: never expected
  buffer.resize(static_cast<size_t>(size));
  out = std::move(buffer);
  return code;
}

// The code is dropped, so a failed lookup and an empty header both give "".
std::string headerValue(MessageHandle* message, const char* name, int32_t occurrence) {
  std::string value;
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetHeaderByName(message, name, b, l, occurrence); },
             value);
  return value;
}

std::string contentType(MessageHandle* entity) {
  std::string type, subtype;
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetContentType(entity, b, l); }, type);
  if (type.empty()) return {};
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetContentSubtype(entity, b, l); }, subtype);
  // Without a subtype the type stands alone, "text" rather than "text/".
  return subtype.empty() ? type : type + "/" + subtype;
}

std::string attachmentFileName(MessageHandle* entity) {
  std::string name;
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetAttachmentFilenameUtf8(entity, b, l); }, name);
  return name;
}

std::string partFileName(MessageHandle* entity) {
  std::string name = attachmentFileName(entity);
  // The content type's name parameter is only a fallback for a part that gives no attachment file
  // name.
  if (name.empty()) {
    readString([&](char* b, int32_t* l) { return Kvo_EmailGetContentParameterUtf8(entity, "name", b, l); },
               name);
  }
  return name;
}

namespace {

// A getter of bytes by the byte rule: the size first, then the bytes.
std::string readBytes(const std::function<int32_t(void*, int32_t*)>& get) {
  int32_t length = 0;
  // A null buffer asks for the size alone. Unlike in readString no room is kept for a NUL, and the
  // second call must report exactly the same size; a failure, an empty value and a changed size
  // all give "".
  if (get(nullptr, &length) != EMAIL_SUCCESS || length <= 0) return {};
  std::string bytes(static_cast<size_t>(length), '\0');
  int32_t size = length;
  if (get(bytes.data(), &size) != EMAIL_SUCCESS || size != length) return {};
  return bytes;
}

}  // namespace

std::string decodedText(MessageHandle* entity) {
  return readBytes([&](void* b, int32_t* l) {
    return Kvo_EmailGetDecodedMimeEntityBodyUtf8(entity, b, l, UTF8_FLAG_KEEP_UNKNOWN);
  });
}

std::string rawMessageText(MessageHandle* message) {
  return readBytes([&](void* b, int32_t* l) { return Kvo_EmailGetRawMessageText(message, b, l); });
}

std::string decodedHeader(const std::string& value) {
  std::string text;
  if (readString([&](char* b, int32_t* l) { return Kvo_EmailDecodeHeaderText(value.c_str(), b, l); }, text) !=
      EMAIL_SUCCESS) {
    // A value that cannot be decoded is shown as it came rather than lost.
    return value;
  }
  return text;
}

// Asks only for the length, so no buffer for the body is needed here. A failure gives 0, just as
// an empty body does.
uint64_t decodedSize(MessageHandle* entity) {
  int32_t length = 0;
  if (Kvo_EmailGetDecodedMimeEntityBody(entity, nullptr, &length) != EMAIL_SUCCESS || length < 0) return 0;
  return static_cast<uint64_t>(length);
}

namespace {

Mailbox copyMailbox(const AddressPair& pair) {
  Mailbox mailbox;
  if (pair.address != nullptr) mailbox.address = pair.address;
  if (pair.name != nullptr) {
    mailbox.name = decodedHeader(pair.name);
    mailbox.hasName = true;
  }
  return mailbox;
}

}  // namespace

// Fills out in two passes, single mailboxes first and groups after them, so groups come last in
// the list. On a failure part way, out keeps the entries read so far, and only the returned code
// shows that the list is incomplete.
int32_t readAddressField(MessageHandle* message, int32_t field, std::vector<AddressEntry>& out) {
  out.clear();
  int32_t count = 0;
  int32_t code = Kvo_EmailGetMailboxesCount(message, field, 0, &count);
  if (code != EMAIL_SUCCESS) return code;
  for (int32_t i = 0; i < count; ++i) {
    AddressPair* pair = nullptr;
    code = Kvo_EmailGetMailbox(message, field, 0, i, &pair);
    if (code != EMAIL_SUCCESS) return code;
    AddressEntry entry;
    entry.mailbox = copyMailbox(*pair);
    Kvo_EmailFreeMailboxes(&pair, 1);
    out.push_back(std::move(entry));
  }
  if (field == MAILBOX_FIELD_FROM || field == MAILBOX_FIELD_SENDER) return EMAIL_SUCCESS;

  int32_t groups = 0;
  code = Kvo_EmailGetMailboxesGroupsCount(message, field, &groups);
  if (code != EMAIL_SUCCESS) return code;
  for (int32_t g = 0; g < groups; ++g) {
    AddressEntry entry;
    entry.isGroup = true;
    code = readString(
        [&](char* b, int32_t* l) { return Kvo_EmailGetMailboxesGroupName(message, field, g, b, l); },
        entry.groupName);
    if (code != EMAIL_SUCCESS) return code;
    entry.groupName = decodedHeader(entry.groupName);
    AddressPair* members = nullptr;
    int32_t memberCount = 0;
    code = Kvo_EmailGetMailboxesGroup(message, field, g, &members, &memberCount);
    if (code != EMAIL_SUCCESS) return code;
    for (int32_t m = 0; members != nullptr && m < memberCount; ++m)
      entry.members.push_back(copyMailbox(members[m]));
    // Has to follow the copying above, as members points into the memory that goes here.
    Kvo_EmailFreeMailboxes(&members, memberCount);
    out.push_back(std::move(entry));
  }
  return EMAIL_SUCCESS;
}

std::string formatMailbox(const Mailbox& mailbox) {
  if (!mailbox.hasName || mailbox.name.empty()) return mailbox.address;
  std::string name = mailbox.name;
  // A name already in quotes is taken as it is, since quoting it again would escape its own
  // quotes.
  const bool quoted = name.size() >= 2 && name.front() == '"' && name.back() == '"';
  // A name such as Doe, J needs quotes, or its comma would read as the one between two addresses.
  if (!quoted && name.find_first_of("()<>[]:;@\\,.\"") != std::string::npos) {
    std::string escaped = "\"";
    for (char c : name) {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    name = escaped + "\"";
  }
  return name + " <" + mailbox.address + ">";
}

std::string formatAddressEntries(const std::vector<AddressEntry>& entries) {
  std::string text;
  for (const auto& entry : entries) {
    if (!text.empty()) text += ", ";
    if (!entry.isGroup) {
      text += formatMailbox(entry.mailbox);
      continue;
    }
    // A group "team" with members a and b reads "team: a, b;" and an empty one "team:;".
    text += entry.groupName + ":";
    for (size_t m = 0; m < entry.members.size(); ++m) {
      text += m == 0 ? " " : ", ";
      text += formatMailbox(entry.members[m]);
    }
    text += ";";
  }
  return text;
}

}  // namespace kvomail
