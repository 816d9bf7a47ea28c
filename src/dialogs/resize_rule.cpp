/*
 * Works out new control rectangles for a new client size as plain arithmetic in resizedLayout,
 * while applyResizeRule does the reading from and writing to the window around it.
 */
#include "dialogs/resize_rule.h"

namespace kvo::dialogs {

std::vector<ControlPlace> resizedLayout(int32_t margin, std::span<const ControlPlace> stretched,
                                        int32_t bodyId, int32_t listId, int32_t width, int32_t height) {
  std::vector<ControlPlace> placed(stretched.begin(), stretched.end());
  Rect oldBody, oldList;
  ControlPlace* body = nullptr;
  ControlPlace* list = nullptr;
  // Body and list positions are saved before anything changes, as the height step needs the old
  // distances. The pointers stay valid because placed does not grow after this.
  for (ControlPlace& place : placed) {
    if (place.id == bodyId) {
      oldBody = place.rect;
      body = &place;
    }
    if (place.id == listId) {
      oldList = place.rect;
      list = &place;
    }
    place.rect.width = width - place.rect.left - margin;
  }
  if (body == nullptr || list == nullptr) return placed;
  const int32_t gap = oldList.top - oldBody.bottom();
  // With height 300, margin 10, body from 100 to 200 and list from 210 to 260, the body gets 300 -
  // 10 - 100 - 60 = 130. It then ends at 230, the list starts at 240 and ends at 290, one margin
  // above the border.
  body->rect.height = height - margin - body->rect.top - (oldList.bottom() - oldBody.bottom());
  list->rect.top = body->rect.bottom() + gap;
  return placed;
}

void applyResizeRule(DialogWindow& window, std::span<const int32_t> stretched, int32_t bodyId, int32_t listId,
                     int32_t width, int32_t height) {
  std::vector<ControlPlace> places;
  places.reserve(stretched.size());
  for (const int32_t id : stretched) places.push_back({id, window.controlRect(id)});
  const int32_t margin = window.controlRect(kToLabel).left;
  for (const ControlPlace& place : resizedLayout(margin, places, bodyId, listId, width, height))
    window.setControlRect(place.id, place.rect);
  window.autosizeToolbar();
}

}  // namespace kvo::dialogs
