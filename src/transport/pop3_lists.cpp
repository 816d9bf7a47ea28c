/*
 * Turns the session's listings and ids into plain records for the caller. Each list is first read
 * whole into a vector and then copied into one malloc block, which the caller gives back through
 * freeList. When the session fails, the caller's outputs keep their old values.
 */
#include "transport/pop3_lists.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/last_error.h"

namespace kvo {

namespace {

// A plain block the caller owns until freeList; null when memory ran out.
template <class Record>
Record* allocateRecords(size_t count) {
  return static_cast<Record*>(std::malloc(count * sizeof(Record)));
}

// The field is cleared first so that no leftover bytes follow a shorter id; ids are cut at 70
// bytes.
void fillId(Pop3IdEntry& entry, std::string_view id) {
  std::memset(entry.uniqueId, 0, sizeof entry.uniqueId);
  std::memcpy(entry.uniqueId, id.data(), std::min(id.size(), kPop3MaxIdLength));
}

}  // namespace

bool getSizeList(Pop3Session& session, Pop3SizeEntry** list, int32_t* count) {
  std::vector<Pop3SizeEntry> entries;
  if (!session.sizeList(entries)) return false;
  *count = 0;
  // An empty mailbox succeeds with a count of 0 and leaves *list as the caller set it.
  if (entries.empty()) return true;
  Pop3SizeEntry* records = allocateRecords<Pop3SizeEntry>(entries.size());
  if (records == nullptr) return fail(session, EMAIL_ERR_NO_MEMORY);
  std::memcpy(records, entries.data(), entries.size() * sizeof(Pop3SizeEntry));
  *list = records;
  *count = static_cast<int32_t>(entries.size());
  return true;
}

bool getIdList(Pop3Session& session, Pop3IdEntry** list, int32_t* count) {
  std::vector<Pop3NumberAndId> entries;
  if (!session.idList(entries)) return false;
  *count = 0;
  if (entries.empty()) return true;
  Pop3IdEntry* records = allocateRecords<Pop3IdEntry>(entries.size());
  if (records == nullptr) return fail(session, EMAIL_ERR_NO_MEMORY);
  for (size_t i = 0; i < entries.size(); ++i) {
    records[i].number = entries[i].number;
    fillId(records[i], entries[i].id);
  }
  *list = records;
  *count = static_cast<int32_t>(entries.size());
  return true;
}

bool getMessageId(Pop3Session& session, Pop3IdEntry& entry) {
  std::string id;
  if (!session.messageId(entry.number, id)) return false;
  fillId(entry, id);
  return true;
}

// free accepts null and the pointer is nulled afterwards, so a second call does nothing.
void freeList(void** list) {
  std::free(*list);
  *list = nullptr;
}

}  // namespace kvo
