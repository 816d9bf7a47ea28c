// Parses a message through the C interface, reads every value it offers
// (headers, address lists, dates, bodies, entities at any depth, enclosed
// messages, attachments), then saves it and loads the saved file again.
#include <cstdint>
#include <string>

#include "fuzz_support.h"

namespace {

using kvo::fuzz::check;
using kvo::fuzz::readString;

// Nesting limit shared by entities and enclosed messages, so a deeply nested input cannot make the
// recursion run away.
constexpr int kDeepest = 6;

void walkMailboxes(MessageHandle* message) {
  for (int32_t field = MAILBOX_FIELD_FROM; field <= MAILBOX_FIELD_BCC; ++field) {
    // The count and the index must be used with the same members flag: with 1 the group members
    // are counted too, so the two passes may number the mailboxes differently.
    for (int32_t members = 0; members <= 1; ++members) {
      int32_t count = 0;
      if (Kvo_EmailGetMailboxesCount(message, field, members, &count) != EMAIL_SUCCESS) continue;
      for (int32_t i = 0; i < count; ++i) {
        AddressPair* mailbox = nullptr;
        check(Kvo_EmailGetMailbox(message, field, members, i, &mailbox) == EMAIL_SUCCESS,
              "every counted mailbox can be read");
        Kvo_EmailFreeMailboxes(&mailbox, 1);
      }
    }
    int32_t groups = 0;
    // From and Sender cannot hold groups and answer with an error here, which is an expected
    // result and no broken property.
    if (Kvo_EmailGetMailboxesGroupsCount(message, field, &groups) != EMAIL_SUCCESS) continue;
    for (int32_t g = 0; g < groups; ++g) {
      readString(
          [&](char* b, int32_t* l) { return Kvo_EmailGetMailboxesGroupName(message, field, g, b, l); });
      AddressPair* members = nullptr;
      int32_t count = 0;
      if (Kvo_EmailGetMailboxesGroup(message, field, g, &members, &count) == EMAIL_SUCCESS) {
        // A group without members leaves the pointer null and the count 0, which the release
        // function accepts.
        Kvo_EmailFreeMailboxes(&members, count);
      }
    }
  }
}

// What every handle kind answers: headers and the content fields.
void walkFields(MessageHandle* handle) {
  int32_t count = 0;
  if (Kvo_EmailGetHeadersCount(handle, &count) == EMAIL_SUCCESS) {
    for (int32_t i = 0; i < count && i < 200; ++i) {
      int32_t nameLength = 0;
      int32_t valueLength = 0;
      // Without buffers this call only fetches the two sizes, NUL included. Its result is not
      // tested: if it fails the lengths stay 0, and the strings below still get one byte each.
      Kvo_EmailGetHeaderByIndex(handle, i, nullptr, &nameLength, nullptr, &valueLength, 0);
      std::string name(static_cast<size_t>(nameLength > 0 ? nameLength : 1), '\0');
      std::string value(static_cast<size_t>(valueLength > 0 ? valueLength : 1), '\0');
      nameLength = static_cast<int32_t>(name.size());
      valueLength = static_cast<int32_t>(value.size());
      if (Kvo_EmailGetHeaderByIndex(handle, i, name.data(), &nameLength, value.data(), &valueLength, 0) ==
          EMAIL_SUCCESS) {
        // Occurrences count from 0, so this asks for the second header of that name. Where there
        // is just one, the getter must still answer properly with the empty string. c_str() ends
        // the name at its first NUL, so the spare bytes of the buffer do no harm.
        readString(
            [&](char* b, int32_t* l) { return Kvo_EmailGetHeaderByName(handle, name.c_str(), b, l, 1); });
      }
    }
  }
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetContentType(handle, b, l); });
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetContentSubtype(handle, b, l); });
  for (const char* parameter : {"charset", "boundary", "name"}) {
    readString([&](char* b, int32_t* l) { return Kvo_EmailGetContentParameter(handle, parameter, b, l); });
  }
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetDescription(handle, b, l); });
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetEncoding(handle, b, l); });
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetDispositionType(handle, b, l); });
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetDispositionParameter(handle, "filename", b, l); });
  // The Content-ID is cleaned while it is copied and may come out shorter than the size asked for,
  // hence exact is false.
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetContentID(handle, b, l); }, false);
}

// Declared ahead because walkEntities and walkEntity call each other.
void walkEntity(MessageHandle* entity, int depth);

void walkEntities(MessageHandle* handle, int depth) {
  int32_t count = 0;
  if (Kvo_EmailGetMimeEntitiesCount(handle, &count) != EMAIL_SUCCESS) return;
  for (int32_t i = 0; i < count && i < 64; ++i) {
    MessageHandle* entity = nullptr;
    if (Kvo_EmailGetMimeEntity(handle, &entity, i) != EMAIL_SUCCESS) continue;
    walkEntity(entity, depth + 1);
    // Each entity is a deep copy owned by this loop. Releasing it before the next one keeps at
    // most one copy alive per nesting level.
    Kvo_EmailFreeMessage(&entity);
  }
}

void walkEntity(MessageHandle* entity, int depth) {
  walkFields(entity);
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetRawMimeEntityBody(entity, b, l); });
  int32_t length = 0;
  // Decoded bodies follow the byte rule: the length is the exact byte count and no NUL is added.
  // readString would fail its checks on that, so the two calls are written out here. An empty body
  // leaves the length at 0 and needs no second call.
  Kvo_EmailGetDecodedMimeEntityBody(entity, nullptr, &length);
  if (length > 0) {
    std::string bytes(static_cast<size_t>(length), '\0');
    Kvo_EmailGetDecodedMimeEntityBody(entity, bytes.data(), &length);
  }
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetAttachmentFilename(entity, b, l); });
  // Entities directly in the outermost message have depth 1, their parts depth 2, and so on; those
  // at depth 6 are read but their own parts are not.
  if (depth < kDeepest) walkEntities(entity, depth);
}

void walkMessage(MessageHandle* message, int depth) {
  walkFields(message);
  walkMailboxes(message);
  for (int32_t flags = 0; flags <= 1; ++flags) {
    // Flag 0 gives date and time, 1 the date only. A Date field that cannot be read makes the
    // getter fail, which readString turns into an empty string.
    readString([&](char* b, int32_t* l) { return Kvo_EmailGetDate(message, b, l, flags); });
  }
  readString([&](char* b, int32_t* l) { return Kvo_EmailGetSubject(message, b, l); });
  for (int32_t format = BODY_FORMAT_PLAIN; format <= BODY_FORMAT_CUSTOM; ++format) {
    const char* custom = format == BODY_FORMAT_CUSTOM ? "x-custom" : nullptr;
    readString([&](char* b, int32_t* l) { return Kvo_EmailGetBody(message, b, l, format, custom); });
    readString([&](char* b, int32_t* l) { return Kvo_EmailGetBodyFormat(message, b, l, format, custom); });
    readString([&](char* b, int32_t* l) { return Kvo_EmailGetBodyCharSet(message, b, l, format, custom); });
  }
  walkEntities(message, depth);
  int32_t count = 0;
  if (Kvo_EmailGetAttachmentsCount(message, &count) == EMAIL_SUCCESS) {
    for (int32_t i = 0; i < count && i < 64; ++i) {
      MessageHandle* attachment = nullptr;
      if (Kvo_EmailGetAttachment(message, &attachment, i) != EMAIL_SUCCESS) continue;
      // Passing the limit as the depth reads the attachment's own fields and body without
      // descending into its parts.
      walkEntity(attachment, kDeepest);
      Kvo_EmailFreeMessage(&attachment);
    }
  }
  // Entities and attachments are walked at whatever depth the message has; only the descent into
  // enclosed messages stops here.
  if (depth >= kDeepest || Kvo_EmailGetEncapsulatedMessagesCount(message, &count) != EMAIL_SUCCESS) return;
  for (int32_t i = 0; i < count && i < 16; ++i) {
    MessageHandle* enclosed = nullptr;
    if (Kvo_EmailGetEncapsulatedMessage(message, &enclosed, i) != EMAIL_SUCCESS) continue;
    walkMessage(enclosed, depth + 1);
    Kvo_EmailFreeMessage(&enclosed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The paths are built once per process, and both files are then reused for each input.
  static const std::string input = kvo::fuzz::scratchFile("message.eml");
  static const std::string saved = kvo::fuzz::scratchFile("saved.eml");
  // A failed write is trouble with the scratch directory and says nothing about the library, so
  // the input is passed over.
  if (!kvo::fuzz::writeFile(input, data, size)) return 0;
  MessageHandle* message = nullptr;
  check(Kvo_EmailLoadMessage(&message, input.c_str()) == EMAIL_SUCCESS, "a readable file loads");
  walkMessage(message, 0);
  // The file from an earlier input is usually still there, and without the overwrite flag the save
  // would fail and stop the run.
  check(Kvo_EmailSaveMessage(message, saved.c_str(), SAVE_FLAG_OVERWRITE) == EMAIL_SUCCESS,
        "a parsed message saves");
  MessageHandle* reloaded = nullptr;
  check(Kvo_EmailLoadMessage(&reloaded, saved.c_str()) == EMAIL_SUCCESS, "a saved message loads");
  // Starting at depth 5 keeps the second walk shallow: the entities of the reloaded message are
  // read without their parts, and enclosed messages are followed one level down.
  walkMessage(reloaded, kDeepest - 1);
  Kvo_EmailFreeMessage(&reloaded);
  Kvo_EmailFreeMessage(&message);
  return 0;
}
