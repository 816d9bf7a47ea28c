// Composes a message from hostile strings through the C interface, saves it
// and parses the file again: whatever the composing calls accepted, the
// message must come back with exactly the header fields that were added, and
// no text given to a call may start a header field of its own.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "parse/parsed_message.h"

namespace {

using kvo::fuzz::check;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

// Header names the writer produces itself, at the top and in parts.
const std::set<std::string> kWritten = {"from",
                                        "sender",
                                        "reply-to",
                                        "to",
                                        "cc",
                                        "subject",
                                        "date",
                                        "message-id",
                                        "mime-version",
                                        "content-type",
                                        "content-transfer-encoding",
                                        "content-disposition",
                                        "content-description",
                                        "content-id",
                                        "x-unsent"};

std::map<std::string, int> headerNames(const kvo::MimeEntity& entity) {
  std::map<std::string, int> names;
  for (const kvo::HeaderField& header : entity.headers) ++names[lower(header.name)];
  return names;
}

// Every header of the parts, at any depth, must be one the writer makes or
// one that was added to a part.
void checkPartHeaders(const kvo::MultipartEntity& entity, const std::set<std::string>& added, int depth) {
  if (depth > 4) return;
  for (const kvo::MimeEntity& part : entity.parts) {
    for (const auto& [name, times] : headerNames(part)) {
      check(kWritten.count(name) > 0 || added.count(name) > 0,
            "a part's header comes from the writer or a call");
    }
    kvo::MultipartEntity inner(part);
    if (inner.splitIntoParts(false)) checkPartHeaders(inner, added, depth + 1);
  }
}

// A string as a C caller passes it: up to its first NUL.
std::string cString(FuzzedDataProvider& input, size_t longest) {
  return std::string(input.ConsumeRandomLengthString(longest).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string attachmentPath = [] {
    const std::string path = kvo::fuzz::scratchFile("attachment.bin");
    const uint8_t bytes[] = {'a', '\r', '\n', 0, 0xff, '.', '\n'};
    kvo::fuzz::writeFile(path, bytes, sizeof bytes);
    return path;
  }();
  static const std::string saved = kvo::fuzz::scratchFile("composed.eml");
  // KVO_FUZZ_DEBUG=1 shows the calls made for an input (triage of a finding).
  static const bool debug = std::getenv("KVO_FUZZ_DEBUG") != nullptr;
  FuzzedDataProvider input(data, size);
  MessageHandle* message = nullptr;
  check(Kvo_EmailAllocateMessage(&message) == EMAIL_SUCCESS, "a message is allocated");
  std::map<std::string, int> addedTop;
  std::set<std::string> addedToEntities;
  int32_t entities = 0;
  for (int step = 0; step < 12 && input.remaining_bytes() > 0; ++step) {
    const int op = input.ConsumeIntegralInRange(0, 11);
    std::string a = cString(input, 200);
    std::string b = cString(input, 200);
    if (debug) std::fprintf(stderr, "op %d a=[%s] b=[%s]\n", op, a.c_str(), b.c_str());
    AddressPair pair{a.data(), b.data()};
    AddressPair members[2] = {pair, pair};
    switch (op) {
      case 0:
        Kvo_EmailAddAuthor(message, &pair);
        break;
      case 1:
        Kvo_EmailSetSender(message, &pair);
        break;
      case 2:
        Kvo_EmailAddReplyTo(message, &pair);
        break;
      case 3:
        Kvo_EmailAddRecipient(message, &pair, input.ConsumeIntegralInRange(1, 3));
        break;
      case 4: {
        std::string group = cString(input, 100);
        Kvo_EmailAddRecipientsGroup(message, group.c_str(), members, input.ConsumeIntegralInRange(0, 2),
                                    input.ConsumeIntegralInRange(1, 3), input.ConsumeBool());
        break;
      }
      case 5: {
        std::string group = cString(input, 100);
        Kvo_EmailAddReplyToGroup(message, group.c_str(), members, input.ConsumeIntegralInRange(0, 2),
                                 input.ConsumeBool());
        break;
      }
      case 6:
        Kvo_EmailSetSubject(message, a.c_str());
        break;
      case 7:
        if (Kvo_EmailAddHeader(message, a.c_str(), b.c_str()) == EMAIL_SUCCESS) ++addedTop[lower(a)];
        break;
      case 8:
        Kvo_EmailSetBody(message, a.c_str(), input.ConsumeIntegralInRange(1, 4), b.c_str(),
                         input.ConsumeBool() ? "utf-8" : nullptr, input.ConsumeIntegralInRange(0, 3));
        break;
      case 9:
        Kvo_EmailAddAttachment(message, attachmentPath.c_str(), input.ConsumeIntegralInRange(0, 3), a.c_str(),
                               b.c_str());
        break;
      case 10: {
        std::string text = cString(input, 200);
        MimeEntityRecord record{text.c_str(), input.ConsumeIntegralInRange(1, 4), "x-part",
                                nullptr,      input.ConsumeIntegralInRange(0, 3), a.c_str(),
                                b.c_str()};
        if (Kvo_EmailAddMimeEntity(message, &record, input.ConsumeBool()) == EMAIL_SUCCESS) ++entities;
        break;
      }
      case 11:
        if (entities > 0 &&
            Kvo_EmailAddMimeEntityHeader(message, input.ConsumeIntegralInRange(0, entities - 1), a.c_str(),
                                         b.c_str()) == EMAIL_SUCCESS) {
          // Entity header names are stored without surrounding spaces.
          const size_t first = a.find_first_not_of(' ');
          addedToEntities.insert(lower(a.substr(first, a.find_last_not_of(' ') - first + 1)));
        }
        break;
    }
  }
  if (Kvo_EmailSaveMessage(message, saved.c_str(), SAVE_FLAG_OVERWRITE) == EMAIL_SUCCESS) {
    // The library's own parser reads the file back.
    std::ifstream file(saved, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    kvo::ParsedMessage parsed;
    parsed.takeRawText(std::move(text));
    parsed.parse(true);
    const auto names = headerNames(parsed);
    if (debug) {
      for (const auto& [name, times] : names) std::fprintf(stderr, "header [%s] x%d\n", name.c_str(), times);
    }
    for (const auto& [name, times] : names) {
      const auto added = addedTop.find(name);
      if (added != addedTop.end()) {
        check(times == added->second || (kWritten.count(name) > 0 && times == added->second + 1),
              "each added header comes back once per call");
      } else {
        check(kWritten.count(name) > 0, "no header field appears that was not added");
        check(times == 1, "the writer writes each of its own headers once");
      }
    }
    for (const auto& [name, times] : addedTop) check(names.count(name) > 0, "every added header comes back");
    // A message of one part is its own entity, with the message's headers.
    for (const auto& [name, times] : addedTop) addedToEntities.insert(name);
    checkPartHeaders(parsed, addedToEntities, 0);
  }
  Kvo_EmailFreeMessage(&message);
  return 0;
}
