/*
 * Joins a date stamp, the tick counter, an optional unique part and a host name into one bracketed
 * identifier.
 */
#include "compose/message_id.h"

#include "core/date_text.h"

namespace kvo {

std::string makeMessageId(const WriterInputs& inputs) {
  const std::string ticks = std::to_string(inputs.messageIdTicks);
  std::string id = "<";
  // When no stamp can be made, the identifier begins with the ticks.
  if (const OwnedString stamp = dateTimeText(inputs.now, kMessageIdStampForm)) {
    for (char c : *stamp) {
      if (c != ' ' && c != ',' && c != ':') id += c;
    }
  }
  id += ticks;
  if (!inputs.uniquePart.empty()) {
    id += '.';
    id += inputs.uniquePart;
  }
  id += '@';
  id += inputs.officialHostName ? *inputs.officialHostName : ticks;
  id += '>';
  return id;
}

}  // namespace kvo
