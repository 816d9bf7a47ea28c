#include "platform/large_pages.h"

namespace kvo::platform {

// Windows gives large pages only to VirtualAlloc with a privilege that
// ordinary accounts lack; a block from the heap cannot be advised after the fact.
void preferLargePages(void* block, size_t size) {
  (void)block;
  (void)size;
}

// Heap blocks cannot be given back piecemeal; the block goes back when freed.
void givePagesBack(void* block, size_t size) {
  (void)block;
  (void)size;
}

}  // namespace kvo::platform
