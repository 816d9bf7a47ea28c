// Each main operation with its Nth allocation failing, for every N until the
// operation no longer reaches N: every run must end with a negative result
// (EMAIL_ERR_NO_MEMORY) or a complete, correct one, and leave nothing
// allocated behind. Parsing may leave a value out when memory runs out, as
// its readers are allowed to; only then is the result not compared.
//
// The counting operator new below replaces the global one for this test
// binary alone; under AddressSanitizer its leak check still runs at exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "kvo_email.h"
#include "transport/mail_session.h"
#include "unit/transport/scripted_stream.h"

namespace {

// Makes the library run out of memory at every point in turn and checks what it does then. The
// replaced operator new consults one shared counter, which fails a single allocation when the run
// is enabled and a library call is in progress. everyFailure first runs an operation without
// failure to record a reference, then repeats it with a later allocation failing each time,
// comparing live blocks before and after. The tests load, compose, retrieve and send mail this way
// and compare what succeeded with the reference. The counter has no locking, so all of this relies
// on a single thread.
struct Allocator {
  bool enabled = false;  // this run fails an allocation
  bool armed = false;    // inside a library call: allocations count
  size_t calls = 0;
  size_t failAt = 0;
  bool failed = false;
  long live = 0;  // operator new blocks not yet deleted
} counter;

void* allocate(size_t size, std::align_val_t align = std::align_val_t{0}) {
  // The order of the conditions matters: calls goes up only when the run is enabled and a library
  // call is active. With failAt 3 the third such allocation throws and the fourth succeeds again,
  // so the library's error handling has memory to work with.
  if (counter.enabled && counter.armed && ++counter.calls == counter.failAt) {
    counter.failed = true;
    throw std::bad_alloc();
  }
  const size_t alignment = static_cast<size_t>(align);
  // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes aligned to 64
  // become 163 / 64 * 64 = 128. The default alignment of 0 leads to malloc, where a size of 0
  // becomes 1 because malloc(0) may return null, which would look like exhaustion.
  void* block = alignment > alignof(std::max_align_t)
                    ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                    : std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  // Blocks of the tests count as well as the library's, so whatever a test keeps across runs has
  // to exist before the count is taken.
  ++counter.live;
  return block;
}

void release(void* block) noexcept {
  // Deleting null is allowed and must not lower the count.
  if (block == nullptr) return;
  --counter.live;
  // free takes blocks from both malloc and aligned_alloc, so every form of delete can end here.
  std::free(block);
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, std::align_val_t align) { return allocate(size, align); }
void* operator new[](size_t size, std::align_val_t align) { return allocate(size, align); }
// This form may not throw: an exception leaving it would end the program, so the failure becomes
// the null that its callers test for.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
// Size and alignment are ignored, because free needs neither. These forms are still replaced so
// that each block taken above comes back through release and the live count balances.
void operator delete(void* block, size_t) noexcept { release(block); }
void operator delete[](void* block, size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

namespace {

// Only the library's own allocations are counted and failed, not the test's.
template <class Call>
auto library(Call&& call) {
  counter.armed = true;
  auto result = call();
  counter.armed = false;
  return result;
}
// The lambda captures by reference, so the expression can fill the caller's variables. Its
// arguments are evaluated while counting is on, so strings and paths that allocate are built
// beforehand.
#define LIB(expression) library([&] { return expression; })

namespace fs = std::filesystem;
using kvo::test::Exchange;

// This string may already allocate before main. counter is ready by then, since its initial values
// are constants.
const std::string kData = KVO_TEST_DATA;

// Runs op with its Nth allocation failing, for N = 1, 2, ... until a run
// makes fewer than N allocations. op returns whether its result was whole.
// Returns the number of runs.
size_t everyFailure(const std::function<void(bool& checked)>& op) {
  bool checked = false;
  op(checked);  // once without failure: caches filled, reference made
  size_t n = 1;
  for (;; ++n) {
    // Taken after the reference run, so the reference and any caches the library filled are
    // already included.
    const long liveBefore = counter.live;
    // The members are in order: enabled, not yet armed, no calls, fail the nth, nothing failed,
    // and the live count carried over, because blocks from before this run will still be deleted
    // later.
    counter = Allocator{true, false, 0, n, false, counter.live};
    op(checked);
    const bool reached = counter.failed;
    // Switched off before the checks and the next round.
    counter.enabled = false;
    // A failed expectation keeps its message, which counts here too.
    if (!::testing::Test::HasFailure()) {
      EXPECT_EQ(counter.live, liveBefore) << "blocks left behind when allocation " << n << " failed";
    }
    // An operation with 3 allocations fails in runs 1 to 3; run 4 completes without reaching its
    // target and ends the loop, so 4 is returned. A failed expectation also ends it, which avoids
    // repeating the same message for each later n.
    if (!reached || ::testing::Test::HasFailure()) break;
  }
  return n;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The boundary number, the date and the message id differ from one run to the next, so they are
// replaced before comparing. The second pattern stops at the CR, so "Date: Tue\r\n" becomes "Date:
// X\r\n" and damaged line ends still show.
std::string withoutVaryingParts(std::string text) {
  text = std::regex_replace(text, std::regex("_____BodyPart_=_[0-9]+"), "BOUNDARY");
  text = std::regex_replace(text, std::regex("(Date|Message-ID): [^\r]*"), "$1: X");
  return text;
}

// Every value the C interface gives for a message, keyed by where it was
// read; a failed call gives its code instead.
using Transcript = std::map<std::string, std::string>;

// A value that a reader left out because the failing allocation was its own
// (it may, silently) reads as this; any other difference is a fault.
const std::string kDropped = "(left out)";

// The getters call the library themselves (through LIB).
std::string stringOf(const std::function<int32_t(char*, int32_t*)>& getter) {
  // Remembered so that only a failure inside this very getter can excuse an empty value.
  const bool failedBefore = counter.failed;
  std::string buffer;
  int32_t code = EMAIL_SUCCESS;
  int32_t length = 0;
  // The size asked for, then the value; asked again if it grew in between.
  for (int round = 0; round < 3; ++round) {
    length = static_cast<int32_t>(buffer.size());
    // The first round passes null and length 0 to learn the size, the second passes a buffer of
    // that size. If the failing allocation hit the first round, the value may be longer the second
    // time, and a third round fetches it.
    code = getter(buffer.empty() ? nullptr : buffer.data(), &length);
    if (code != EMAIL_SUCCESS) return "code " + std::to_string(code);
    // A filled buffer comes back with a length below its size, since the size also covers the
    // terminator. A value of 3 characters in a buffer of 4 ends the loop.
    if (!buffer.empty() && length < static_cast<int32_t>(buffer.size())) break;
    buffer.assign(static_cast<size_t>(length), '\0');
  }
  buffer.resize(static_cast<size_t>(length));
  // An empty result is excused when the allocation failed during these calls. If it failed
  // earlier, the empty value is kept and has to match the reference.
  if (buffer.empty() && !failedBefore && counter.failed) return kDropped;
  return buffer;
}

// Records one message or entity and then its parts, adding to the key on the way down, as in
// "entity 1/entity 0/type". The same place in the message thus has the same key in each run,
// whichever calls failed.
void walk(MessageHandle* handle, const std::string& at, Transcript& out, int depth) {
  int32_t count = -1;
  int32_t code = LIB(Kvo_EmailGetHeadersCount(handle, &count));
  out[at + "headers"] = code == EMAIL_SUCCESS ? std::to_string(count) : "code " + std::to_string(code);
  for (int32_t i = 0; i < count; ++i) {
    out[at + "header " + std::to_string(i)] = stringOf([&](char* b, int32_t* l) {
      int32_t valueLength = 0;
      return LIB(Kvo_EmailGetHeaderByIndex(handle, i, b, l, nullptr, &valueLength, 0));
    });
  }
  out[at + "type"] =
      stringOf([&](char* b, int32_t* l) { return LIB(Kvo_EmailGetContentType(handle, b, l)); });
  out[at + "boundary"] = stringOf(
      [&](char* b, int32_t* l) { return LIB(Kvo_EmailGetContentParameter(handle, "boundary", b, l)); });
  // Subject, body, mailboxes and attachments are read from the outermost message alone; the parts
  // below add their headers, type, boundary and entities.
  if (depth == 0) {
    out[at + "subject"] =
        stringOf([&](char* b, int32_t* l) { return LIB(Kvo_EmailGetSubject(handle, b, l)); });
    out[at + "body"] = stringOf(
        [&](char* b, int32_t* l) { return LIB(Kvo_EmailGetBody(handle, b, l, BODY_FORMAT_PLAIN, nullptr)); });
    for (int32_t field = MAILBOX_FIELD_FROM; field <= MAILBOX_FIELD_BCC; ++field) {
      code = LIB(Kvo_EmailGetMailboxesCount(handle, field, 1, &count));
      out[at + "mailboxes " + std::to_string(field)] = std::to_string(code) + "/" + std::to_string(count);
    }
    code = LIB(Kvo_EmailGetAttachmentsCount(handle, &count));
    for (int32_t i = 0; code == EMAIL_SUCCESS && i < count; ++i) {
      MessageHandle* attachment = nullptr;
      const std::string key = at + "attachment " + std::to_string(i);
      code = LIB(Kvo_EmailGetAttachment(handle, &attachment, i));
      if (code != EMAIL_SUCCESS) {
        out[key] = "code " + std::to_string(code);
        // The loop condition tests code, so it is reset here; otherwise one failed attachment
        // would stop the reading of those after it.
        code = EMAIL_SUCCESS;
        continue;
      }
      out[key + " name"] = stringOf(
          [&](char* b, int32_t* l) { return LIB(Kvo_EmailGetAttachmentFilename(attachment, b, l)); });
      out[key + " raw"] =
          stringOf([&](char* b, int32_t* l) { return LIB(Kvo_EmailGetRawMimeEntityBody(attachment, b, l)); });
      // Each handle is released within its round, or the live count would show its blocks as left
      // behind.
      LIB(Kvo_EmailFreeMessage(&attachment));
    }
  }
  code = LIB(Kvo_EmailGetMimeEntitiesCount(handle, &count));
  out[at + "entities"] = code == EMAIL_SUCCESS ? std::to_string(count) : "code " + std::to_string(code);
  // Handles at depths 0 to 2 open their parts. A part at depth 3 still gets its own values
  // recorded and its entities counted, but not opened.
  for (int32_t i = 0; code == EMAIL_SUCCESS && i < count && depth < 3; ++i) {
    MessageHandle* entity = nullptr;
    const std::string key = at + "entity " + std::to_string(i) + "/";
    // A separate variable keeps code at success, so the next entity is still tried after a
    // failure.
    const int32_t got = LIB(Kvo_EmailGetMimeEntity(handle, &entity, i));
    if (got != EMAIL_SUCCESS) {
      out[key] = "code " + std::to_string(got);
      continue;
    }
    walk(entity, key, out, depth + 1);
    // The recursion has released the handles of the parts below by now, so children go before
    // their parent.
    LIB(Kvo_EmailFreeMessage(&entity));
  }
}

// Each value read under failure is the reference's, or the call said that
// memory ran out.
void expectSameOrOutOfMemory(const Transcript& got, const Transcript& reference, size_t n) {
  // Keys missing from got are accepted, because an entity that could not be opened leaves out all
  // keys below it. A key the reference lacks is an error.
  for (const auto& [key, value] : got) {
    const auto expected = reference.find(key);
    // This comes before the lookup is checked, because a failed entity is stored under its bare
    // key, such as "entity 0/", which a complete run does not write.
    if (value == "code -1" || value == kDropped) continue;
    // Must be an ASSERT: it leaves the function before the end iterator is dereferenced.
    ASSERT_NE(expected, reference.end()) << "allocation " << n << ": unknown value " << key;
    EXPECT_EQ(value, expected->second) << "allocation " << n << ": " << key;
  }
}

class AllocationFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char pattern[] = "/tmp/kvo-allocation-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(AllocationFailure, LoadWalkAndSaveOfAMultipartMessage) {
  const std::string source = kData + "/access/mixed_nested.eml";
  Transcript reference;
  std::string savedReference;
  const size_t runs = everyFailure([&](bool& checked) {
    // False in the reference run, which everyFailure makes before it enables the counter.
    const bool armed = counter.enabled;
    MessageHandle* message = nullptr;
    const int32_t loaded = LIB(Kvo_EmailLoadMessage(&message, source.c_str()));
    if (loaded != EMAIL_SUCCESS) {
      EXPECT_EQ(loaded, EMAIL_ERR_NO_MEMORY);
      return;
    }
    // A reader may leave out what it could not store: no comparison then.
    const bool loadedWhole = !counter.failed;
    Transcript walked;
    walk(message, "", walked, 0);
    const std::string saved = path("saved.eml");
    // The file of the previous run is still there, hence the overwrite flag.
    const int32_t code = LIB(Kvo_EmailSaveMessage(message, saved.c_str(), SAVE_FLAG_OVERWRITE));
    if (!armed) {
      reference = walked;
      savedReference = readFile(saved);
      checked = true;
    } else if (loadedWhole) {
      expectSameOrOutOfMemory(walked, reference, counter.failAt);
      if (code == EMAIL_SUCCESS) {
        EXPECT_EQ(readFile(saved), savedReference) << "allocation " << counter.failAt;
      } else {
        EXPECT_EQ(code, EMAIL_ERR_NO_MEMORY) << "allocation " << counter.failAt;
      }
    }
    LIB(Kvo_EmailFreeMessage(&message));
  });
  std::printf("allocations failed in turn: %zu\n", runs);
  // If the counter had no effect, everyFailure would return 1 and the test would pass without
  // testing anything. The lower bounds on runs and reference size rule that out.
  EXPECT_GT(runs, 100u);
  EXPECT_GT(reference.size(), 20u);
}

// Returns the message even when a step failed, so the caller must free it whenever it is not null
// and must look at code to know whether it is complete. Null means that the message itself could
// not be allocated.
MessageHandle* composeWithAttachments(int32_t& code) {
  MessageHandle* message = nullptr;
  code = LIB(Kvo_EmailAllocateMessage(&message));
  if (code != EMAIL_SUCCESS) return nullptr;
  char author[] = "author@example.test";
  char authorName[] = "An Author";
  char to[] = "to@example.test";
  AddressPair from{author, authorName};
  AddressPair recipient{to, nullptr};
  const std::string report = kData + "/compose/report.txt";
  const std::string binary = kData + "/compose/crlf.bin";
  // The list and the paths are built outside LIB, so their allocations are not counted. Each step
  // arms the counter for its own library call.
  const std::function<int32_t()> steps[] = {
      [&] { return LIB(Kvo_EmailAddAuthor(message, &from)); },
      [&] { return LIB(Kvo_EmailAddRecipient(message, &recipient, RECIPIENT_TO)); },
      [&] { return LIB(Kvo_EmailSetSubject(message, "Quarterly figures")); },
      [&] { return LIB(Kvo_EmailAddHeader(message, "X-Project", "kvo")); },
      [&] {
        return LIB(Kvo_EmailSetBody(message, "Figures attached.\r\n", BODY_FORMAT_PLAIN, nullptr, "utf-8",
                                    ENCODING_QUOTED_PRINTABLE));
      },
      [&] {
        return LIB(Kvo_EmailAddAttachment(message, report.c_str(), ENCODING_AUTO, nullptr, "the report"));
      },
      [&] {
        return LIB(Kvo_EmailAddAttachment(message, binary.c_str(), ENCODING_BASE64, "data.bin", nullptr));
      },
  };
  for (const auto& step : steps) {
    code = step();
    if (code != EMAIL_SUCCESS) break;
  }
  return message;
}

TEST_F(AllocationFailure, ComposeAndSaveWithAttachments) {
  std::string reference;
  const size_t runs = everyFailure([&](bool& checked) {
    int32_t code = EMAIL_SUCCESS;
    MessageHandle* message = composeWithAttachments(code);
    const std::string saved = path("composed.eml");
    // Removed first, because the save is made without the overwrite flag and the check below must
    // see a file from this run, not an older one.
    std::filesystem::remove(saved);
    if (code == EMAIL_SUCCESS) code = LIB(Kvo_EmailSaveMessage(message, saved.c_str(), 0));
    if (code != EMAIL_SUCCESS) {
      EXPECT_EQ(code, EMAIL_ERR_NO_MEMORY) << "allocation " << counter.failAt;
      // A save that runs out of memory may not leave a partial file behind.
      EXPECT_FALSE(fs::exists(saved)) << "allocation " << counter.failAt;
    } else if (!checked) {
      reference = withoutVaryingParts(readFile(saved));
      checked = true;
    } else {
      // Compared even when an allocation failed on the way: unlike parsing, composing may leave
      // nothing out and still report success.
      EXPECT_EQ(withoutVaryingParts(readFile(saved)), reference) << "allocation " << counter.failAt;
    }
    if (message != nullptr) LIB(Kvo_EmailFreeMessage(&message));
  });
  std::printf("allocations failed in turn: %zu\n", runs);
  EXPECT_GT(runs, 20u);
  EXPECT_NE(reference.find("the report"), std::string::npos);
}

TEST_F(AllocationFailure, Pop3RetrieveFromTheScriptedPeer) {
  const std::string text = readFile(kData + "/access/mixed_nested.eml");
  std::string wire;
  // A bare LF gets a CR, and a dot after a line end is doubled, so "a\n.b" goes out as "a\r\n..b".
  // The client has to undo the dots.
  for (size_t at = 0; at < text.size(); ++at) {
    // The message goes dot-stuffed with CR LF, as a server sends it.
    if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) wire += '\r';
    wire += text[at];
    if (text[at] == '\n' && at + 1 < text.size() && text[at + 1] == '.') wire += '.';
  }
  Transcript reference;
  const size_t runs = everyFailure([&](bool& checked) {
    const bool armed = counter.enabled;
    // Creating the session and logging in run without failures, and calls are not counted while
    // this is off, so N = 1 is the first allocation of the retrieval.
    counter.enabled = false;
    SessionHandle session = nullptr;
    ASSERT_EQ(LIB(Kvo_EmailCreatePop3Session(&session, "127.0.0.1", 110)), EMAIL_SUCCESS);
    // Each entry pairs what the client must send with the pieces of the reply. The first has
    // nothing to wait for, as the server greets first, and the message arrives in three pieces.
    kvo::test::attachScript(kvo::sessionOf(session), {{"", {"+OK ready\r\n"}},
                                                      {"USER u\r\n", {"+OK\r\n"}},
                                                      {"PASS p\r\n", {"+OK\r\n"}},
                                                      {"RETR 1\r\n", {"+OK\r\n", wire, "\r\n.\r\n"}}});
    ASSERT_EQ(LIB(Kvo_EmailPop3Login(session, "u", "p", 0)), EMAIL_SUCCESS);
    counter.enabled = armed;
    MessageHandle* message = nullptr;
    const int32_t code = LIB(Kvo_EmailPop3GetMessage(session, &message, 1, 0, nullptr, 0));
    // The counter stays on after this, so higher values of N fail in the walk. Noting the state
    // here tells the two cases apart.
    const bool retrievedWhole = !counter.failed;
    if (code != EMAIL_SUCCESS) {
      EXPECT_EQ(code, EMAIL_ERR_NO_MEMORY) << "allocation " << counter.failAt;
    } else {
      Transcript walked;
      walk(message, "", walked, 0);
      if (!armed) {
        reference = walked;
        checked = true;
      } else if (retrievedWhole) {
        expectSameOrOutOfMemory(walked, reference, counter.failAt);
      }
      LIB(Kvo_EmailFreeMessage(&message));
    }
    counter.enabled = false;
    // Each run uses a new session, since a failed retrieval may stop in the middle of a reply.
    // Closing it with failures off keeps them within the retrieval and the walk.
    LIB(Kvo_EmailDestroyPop3Session(&session));
    counter.enabled = armed;
  });
  std::printf("allocations failed in turn: %zu\n", runs);
  EXPECT_GT(runs, 50u);
  EXPECT_GT(reference.size(), 20u);
}

TEST_F(AllocationFailure, SmtpSendToTheScriptedPeer) {
  std::string reference;
  const size_t runs = everyFailure([&](bool& checked) {
    const bool armed = counter.enabled;
    // Composing has its own test, so here the message and the session are prepared without
    // failures and the send alone is tested.
    counter.enabled = false;
    int32_t code = EMAIL_SUCCESS;
    MessageHandle* message = composeWithAttachments(code);
    ASSERT_EQ(code, EMAIL_SUCCESS);
    SessionHandle session = nullptr;
    ASSERT_EQ(LIB(Kvo_EmailCreateSmtpSession(&session, "127.0.0.1", 25)), EMAIL_SUCCESS);
    kvo::test::ScriptedStream& server = kvo::test::attachScript(
        kvo::sessionOf(session), {{"MAIL FROM:<author@example.test>\r\n", {"250 ok\r\n"}},
                                  {"RCPT TO:<to@example.test>\r\n", {"250 ok\r\n"}},
                                  {"DATA\r\n", {"354 go\r\n"}},
                                  {"\r\n.\r\n", {"250 queued\r\n"}, true}});
    counter.enabled = armed;
    code = LIB(Kvo_EmailSmtpSendMessage(session, message, 0, nullptr, 0));
    counter.enabled = false;
    if (code != EMAIL_SUCCESS) {
      EXPECT_EQ(code, EMAIL_ERR_NO_MEMORY) << "allocation " << counter.failAt;
    } else {
      // Success may be reported only if the whole scripted exchange took place, down to the reply
      // after the final dot.
      EXPECT_TRUE(server.finished()) << "allocation " << counter.failAt;
      // Skips the envelope: 6 is the length of "DATA\r\n", so the comparison starts at the first
      // byte of the message.
      const size_t data = server.sent.find("354") == std::string::npos ? server.sent.find("DATA\r\n") + 6 : 0;
      const std::string sent = withoutVaryingParts(server.sent.substr(data));
      if (!checked) {
        reference = sent;
        checked = true;
      } else {
        EXPECT_EQ(sent, reference) << "allocation " << counter.failAt;
      }
    }
    // Both are released on success and on failure, as the live count is compared after each run.
    LIB(Kvo_EmailDestroySmtpSession(&session));
    LIB(Kvo_EmailFreeMessage(&message));
    counter.enabled = armed;
  });
  std::printf("allocations failed in turn: %zu\n", runs);
  EXPECT_GT(runs, 20u);
  EXPECT_NE(reference.find("Quarterly figures"), std::string::npos);
}

}  // namespace
