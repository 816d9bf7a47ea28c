#pragma once
// The size and unique-id lists as the caller receives them: arrays of the
// interface's records (Pop3SizeEntry, 8 bytes; Pop3IdEntry, 75 bytes packed),
// allocated so that the one free function releases either kind.
#include <cstdint>

#include "kvo_email.h"
#include "transport/pop3_session.h"

namespace kvo::api {

static_assert(sizeof(Pop3SizeEntry) == 8, "Pop3SizeEntry is 8 bytes");
static_assert(sizeof(Pop3IdEntry) == 75, "Pop3IdEntry is 75 bytes, packed");

// LIST into a new array in *list and its length in *count. An empty maildrop
// gives a count of 0 and leaves *list as it was.
bool getSizeList(Pop3Session& session, Pop3SizeEntry** list, int32_t* count);
// UIDL, the same way.
bool getIdList(Pop3Session& session, Pop3IdEntry** list, int32_t* count);
// UIDL for entry.number: fills entry.uniqueId and leaves entry.number alone.
bool getMessageId(Pop3Session& session, Pop3IdEntry& entry);

// Releases an array from either list and sets *list to null; a null array is
// fine.
void freeList(void** list);

}  // namespace kvo::api
