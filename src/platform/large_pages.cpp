#include "platform/large_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace kvo::platform {

void preferLargePages(void* block, size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr size_t kLargePage = size_t{2} << 20;
  if (block == nullptr || size < 2 * kLargePage) return;
  // Only the whole large pages inside the block; the advice is a hint, so a
  // refusal changes nothing but speed.
  const size_t misalignment = reinterpret_cast<uintptr_t>(block) % kLargePage;
  const size_t lead = misalignment == 0 ? 0 : kLargePage - misalignment;
  const size_t span = (size - lead) / kLargePage * kLargePage;
  if (span > 0) ::madvise(static_cast<char*>(block) + lead, span, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

void givePagesBack(void* block, size_t size) {
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  if (block == nullptr || page == 0) return;
  const size_t misalignment = reinterpret_cast<uintptr_t>(block) % page;
  const size_t lead = misalignment == 0 ? 0 : page - misalignment;
  if (size <= lead) return;
  const size_t span = (size - lead) / page * page;
  // Advice again: a refusal only keeps the memory a little longer.
  if (span > 0) ::madvise(static_cast<char*>(block) + lead, span, MADV_DONTNEED);
}

}  // namespace kvo::platform
