#pragma once
// What a run of the message writer takes from the outside world. The writer
// reads nothing else, so a test can hand it fixed values and compare texts
// byte for byte.
#include <cstdint>
#include <optional>
#include <string>

#include "core/mail_date_time.h"

namespace kvo {

struct WriterInputs {
  MailDateTime now;             // local time and zone: the Date header and the Message-ID stamp
  uint32_t messageIdTicks = 0;  // millisecond tick counter, read for the Message-ID
  uint32_t boundaryTicks = 0;   // read again for the boundary
  std::optional<std::string> officialHostName;  // absent: the tick value stands in
  // Letters, digits and dots that tell apart identifiers made in the same
  // millisecond on the same host: by other processes, or by this one.
  std::string uniquePart;
};

// Reads the platform. With forSaving only the boundary ticks are read, since
// a saved message has no Date and no Message-ID.
WriterInputs currentWriterInputs(bool forSaving);

}  // namespace kvo
