#pragma once
// The record behind one row of a dialog's attachment list.
#include <cstdint>

#include "core/owned_string.h"
#include "dialogs/window_services.h"

namespace kvo::dialogs {

inline constexpr int32_t ITEM_KIND_FILE = 1;     // bytes in the temporary file `path`
inline constexpr int32_t ITEM_KIND_MESSAGE = 2;  // an enclosed message
inline constexpr int32_t ITEM_KIND_ENTITY = 3;   // view dialog: a multipart attachment shown as a message

struct AttachmentItem {
  int32_t kind = ITEM_KIND_FILE;
  // View dialog: the entity's position in the attachment list (kinds 1 and 3)
  // or the enclosed-message list (kind 2). Compose dialog: -1.
  int32_t index = -1;
  OwnedString name;  // shown as the row's text
  OwnedString path;  // the temporary file behind the row, if any
};

// A row about to be appended: its record and the image both lists get.
struct NewRow {
  AttachmentItem item;
  RowImage image;
};

inline RowImage imageForItem(const AttachmentItem& item) {
  if (item.kind == ITEM_KIND_FILE) return {RowImage::Source::FileName, item.name.value_or("")};
  return {RowImage::Source::Resource, std::string(kMessageIcon)};
}

}  // namespace kvo::dialogs
