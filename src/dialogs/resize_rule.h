#pragma once
// Laying the controls out again when a dialog's client area changes size:
// stretched controls keep their left edge and reach the same margin from the
// right border as the "To:" label keeps from the left; the body takes the
// height left over, and the list keeps its height and its gap below the body.
#include <cstdint>
#include <span>
#include <vector>

#include "dialogs/window_services.h"

namespace kvo::dialogs {

struct ControlPlace {
  int32_t id;
  Rect rect;
  friend bool operator==(const ControlPlace&, const ControlPlace&) = default;
};

// The new rectangles of the stretched controls (in the order given). The
// margin is the label's left edge; body and list are among the stretched
// controls. Nothing is clamped: a tiny window gives zero or negative sizes.
std::vector<ControlPlace> resizedLayout(int32_t margin, std::span<const ControlPlace> stretched,
                                        int32_t bodyId, int32_t listId, int32_t width, int32_t height);

// Reads the rectangles from the window, applies the rule, moves the controls
// and sizes the toolbar again.
void applyResizeRule(DialogWindow& window, std::span<const int32_t> stretched, int32_t bodyId, int32_t listId,
                     int32_t width, int32_t height);

}  // namespace kvo::dialogs
