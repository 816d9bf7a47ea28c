// Walking the parts of an entity handle through the exported functions: the
// entity is split once, not once per call, so a walk is linear in its size.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "api/handle_record.h"
#include "kvo_email.h"
#include "parse/parsed_message.h"

namespace kvo::api {
namespace {

// A message whose one part is a multipart of `count` text parts, each
// saying its own number.
std::string nestedMessage(int count) {
  std::string text =
      "From: a@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
      "--outer\r\nContent-Type: multipart/mixed; boundary=\"inner\"\r\n\r\n";
  for (int i = 0; i < count; ++i) {
    text += "--inner\r\nContent-Type: text/plain\r\n\r\npart ";
    text += std::to_string(i);
    text += "\r\n";
  }
  text += "--inner--\r\n--outer--\r\n";
  return text;
}

struct HandleDeleter {
  void operator()(MessageHandle* handle) const { Kvo_EmailFreeMessage(&handle); }
};
using Handle = std::unique_ptr<MessageHandle, HandleDeleter>;

Handle parsedHandle(std::string text) {
  auto message = std::make_unique<ParsedMessage>();
  message->takeRawText(std::move(text));
  message->parse(true);
  MessageHandle* handle = nullptr;
  EXPECT_EQ(createHandle(&handle, HANDLE_KIND_PARSED, std::move(message)), EMAIL_SUCCESS);
  return Handle(handle);
}

std::string rawBody(MessageHandle* entity) {
  int32_t length = 0;
  EXPECT_EQ(Kvo_EmailGetRawMimeEntityBody(entity, nullptr, &length), EMAIL_SUCCESS);
  std::string body(static_cast<size_t>(length), '\0');
  EXPECT_EQ(Kvo_EmailGetRawMimeEntityBody(entity, body.data(), &length), EMAIL_SUCCESS);
  body.resize(static_cast<size_t>(length));
  return body;
}

TEST(EntityWalk, TwentyThousandPartsAtDepthTwoWalkInLinearTime) {
  constexpr int kParts = 20000;
  Handle message = parsedHandle(nestedMessage(kParts));
  MessageHandle* rawInner = nullptr;
  ASSERT_EQ(Kvo_EmailGetMimeEntity(message.get(), &rawInner, 0), EMAIL_SUCCESS);
  Handle inner(rawInner);

  const auto started = std::chrono::steady_clock::now();
  int32_t count = 0;
  ASSERT_EQ(Kvo_EmailGetMimeEntitiesCount(inner.get(), &count), EMAIL_SUCCESS);
  ASSERT_EQ(count, kParts);
  int wrong = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Counting again between parts must not split the entity again either.
    int32_t again = 0;
    ASSERT_EQ(Kvo_EmailGetMimeEntitiesCount(inner.get(), &again), EMAIL_SUCCESS);
    MessageHandle* rawPart = nullptr;
    ASSERT_EQ(Kvo_EmailGetMimeEntity(inner.get(), &rawPart, i), EMAIL_SUCCESS);
    Handle part(rawPart);
    if (again != kParts || rawBody(part.get()) != "part " + std::to_string(i)) ++wrong;
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(wrong, 0);
  // Linear, this takes some tens of milliseconds even in a sanitizer build;
  // splitting again per call takes minutes.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 3000);

  MessageHandle* none = nullptr;
  EXPECT_EQ(Kvo_EmailGetMimeEntity(inner.get(), &none, kParts), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailGetMimeEntity(inner.get(), &none, -1), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(none, nullptr);
}

TEST(EntityWalk, AnEntityWithoutPartsCountsNone) {
  Handle message = parsedHandle(
      "From: a@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n--b--\r\n");
  MessageHandle* rawText = nullptr;
  ASSERT_EQ(Kvo_EmailGetMimeEntity(message.get(), &rawText, 0), EMAIL_SUCCESS);
  Handle text(rawText);
  int32_t count = -1;
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(text.get(), &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 0);
  MessageHandle* none = nullptr;
  EXPECT_EQ(Kvo_EmailGetMimeEntity(text.get(), &none, 0), EMAIL_ERR_INVALID_PARAMETER);
}

// The figures come from getrusage in a child made by fork: POSIX only.
#ifndef _WIN32

// A message nested `depth` multiparts deep, one part per level, with a text
// leaf at the bottom. The boundaries have one width, so that none is a
// prefix of another.
std::string deepMessage(int depth) {
  auto boundary = [](int level) {
    char name[16];
    std::snprintf(name, sizeof name, "b%05d", level);
    return std::string(name);
  };
  std::string text =
      "From: a@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + boundary(0) +
      "\"\r\n\r\n";
  for (int level = 0; level < depth; ++level) {
    text += "--" + boundary(level) + "\r\nContent-Type: multipart/mixed; boundary=\"" + boundary(level + 1) +
            "\"\r\n\r\n";
  }
  text += "--" + boundary(depth) + "\r\nContent-Type: text/plain\r\n\r\nleaf\r\n";
  for (int level = depth; level >= 0; --level) text += "--" + boundary(level) + "--\r\n";
  return text;
}

struct WalkFigures {
  long peakGrowthKiB = 0;  // growth of the peak resident size during the walk
  long cpuMicros = 0;      // user and system time of the walk
  int levelsReached = 0;
  bool leafRead = false;
};

long cpuMicros(const rusage& usage) {
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

// Parses text and walks down to its leaf holding every handle on the way,
// as a caller that keeps the parents open does.
WalkFigures walkHoldingParents(std::string text, int depth) {
  WalkFigures figures;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  {
    Handle message = parsedHandle(std::move(text));
    std::vector<Handle> held;
    held.reserve(static_cast<size_t>(depth) + 1);
    MessageHandle* raw = nullptr;
    if (Kvo_EmailGetMimeEntity(message.get(), &raw, 0) != EMAIL_SUCCESS) return figures;
    held.emplace_back(raw);
    for (int level = 1; level <= depth; ++level) {
      int32_t count = 0;
      if (Kvo_EmailGetMimeEntitiesCount(held.back().get(), &count) != EMAIL_SUCCESS || count != 1) break;
      raw = nullptr;
      if (Kvo_EmailGetMimeEntity(held.back().get(), &raw, 0) != EMAIL_SUCCESS) break;
      held.emplace_back(raw);
      figures.levelsReached = level;
    }
    int32_t count = -1;
    figures.leafRead = Kvo_EmailGetMimeEntitiesCount(held.back().get(), &count) == EMAIL_SUCCESS &&
                       count == 0 && rawBody(held.back().get()) == "leaf";
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  figures.peakGrowthKiB = after.ru_maxrss - before.ru_maxrss;
  figures.cpuMicros = cpuMicros(after) - cpuMicros(before);
  return figures;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KVO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KVO_SANITIZED 1
#endif
#endif

TEST(EntityWalk, TenThousandLevelsHoldingEveryParentStayCheap) {
  constexpr int kDepth = 10000;
  std::string text = deepMessage(kDepth);
  ASSERT_GT(text.size(), size_t{700} * 1024);
  // The walk runs in a child process, so that its peak resident size is not
  // hidden by a larger peak of an earlier test in this process.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeEnds[0]);
    const WalkFigures figures = walkHoldingParents(std::move(text), kDepth);
    const ssize_t written = write(pipeEnds[1], &figures, sizeof figures);
    _exit(written == static_cast<ssize_t>(sizeof figures) ? 0 : 1);
  }
  close(pipeEnds[1]);
  WalkFigures figures;
  const ssize_t got = read(pipeEnds[0], &figures, sizeof figures);
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof figures));
  EXPECT_EQ(figures.levelsReached, kDepth);
  EXPECT_TRUE(figures.leafRead);
#ifdef KVO_SANITIZED
  // Shadow memory, red zones and checked accesses: only a copy per level
  // (gigabytes, seconds) is caught here.
  constexpr long kMostKiB = 512 * 1024;
  constexpr long kMostMicros = 5000000;
#else
  constexpr long kMostKiB = 64 * 1024;
  constexpr long kMostMicros = 200000;
#endif
  EXPECT_LT(figures.peakGrowthKiB, kMostKiB) << "peak grew by " << figures.peakGrowthKiB << " KiB";
  EXPECT_LT(figures.cpuMicros, kMostMicros) << "took " << figures.cpuMicros << " us";
  RecordProperty("peak_growth_kib", static_cast<int>(figures.peakGrowthKiB));
  RecordProperty("cpu_us", static_cast<int>(figures.cpuMicros));
}

#endif  // _WIN32

}  // namespace
}  // namespace kvo::api
