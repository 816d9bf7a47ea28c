#pragma once
// A hint for large blocks that are filled right after they are allocated
// (a message read from its file, a copy of a large body, decoded bytes).
#include <cstddef>

namespace kvo::platform {

// Asks the system to back the block with large pages where it can. With 4 KB
// pages, the page faults of filling a fresh block of many megabytes cost more
// than the copy itself. Blocks under 4 MB are left alone; without support for
// large pages this does nothing. Call it before the block is first written.
void preferLargePages(void* block, size_t size);

// Gives the memory of the whole pages inside the block back to the system
// at once, for a block that is read through once and then freed: what is
// read there afterwards is zeros. Where the system cannot, nothing happens.
void givePagesBack(void* block, size_t size);

}  // namespace kvo::platform
