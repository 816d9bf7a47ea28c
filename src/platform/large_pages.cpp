#include "platform/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace kvo::platform {

void preferLargePages(void* block, size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  if (block == nullptr || size < 2 * kLargePage) return;
  // Only the whole large pages inside the block; the advice is a hint, so a
  // refusal changes nothing but speed.
  const auto start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t begin = (start + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (start + size) & ~(kLargePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace kvo::platform
