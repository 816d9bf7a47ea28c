#include "api/pop3_lists.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/last_error.h"

namespace kvo::api {

namespace {

// A plain block the caller owns until freeList; null when memory ran out.
template <class Record>
Record* allocateRecords(size_t count) {
  return static_cast<Record*>(std::malloc(count * sizeof(Record)));
}

void fillId(Pop3IdEntry& entry, std::string_view id) {
  std::memset(entry.uniqueId, 0, sizeof entry.uniqueId);
  std::memcpy(entry.uniqueId, id.data(), std::min(id.size(), kPop3MaxIdLength));
}

// The entries as the caller's array of records, each made by fill; an
// empty list gives a count of 0 and leaves *list as it was.
template <class Record, class Entry, class Fill>
bool handOut(Pop3Session& session, const std::vector<Entry>& entries, Record** list, int32_t* count,
             Fill fill) {
  *count = 0;
  if (entries.empty()) return true;
  Record* records = allocateRecords<Record>(entries.size());
  if (records == nullptr) return fail(session, EMAIL_ERR_NO_MEMORY);
  for (size_t i = 0; i < entries.size(); ++i) fill(records[i], entries[i]);
  *list = records;
  *count = static_cast<int32_t>(entries.size());
  return true;
}

}  // namespace

bool getSizeList(Pop3Session& session, Pop3SizeEntry** list, int32_t* count) {
  std::vector<Pop3SizeEntry> entries;
  if (!session.sizeList(entries)) return false;
  return handOut(session, entries, list, count,
                 [](Pop3SizeEntry& record, const Pop3SizeEntry& entry) { record = entry; });
}

bool getIdList(Pop3Session& session, Pop3IdEntry** list, int32_t* count) {
  std::vector<Pop3NumberAndId> entries;
  if (!session.idList(entries)) return false;
  return handOut(session, entries, list, count, [](Pop3IdEntry& record, const Pop3NumberAndId& entry) {
    record.number = entry.number;
    fillId(record, entry.id);
  });
}

bool getMessageId(Pop3Session& session, Pop3IdEntry& entry) {
  std::string id;
  if (!session.messageId(entry.number, id)) return false;
  fillId(entry, id);
  return true;
}

void freeList(void** list) {
  std::free(*list);
  *list = nullptr;
}

}  // namespace kvo::api
