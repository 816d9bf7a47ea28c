#pragma once
// Identifiers for the Message-ID header.
#include <string>

#include "compose/writer_inputs.h"

namespace kvo {

// "<" stamp ticks "." unique "@" host ">": the local time to the millisecond
// with its zone and without spaces, commas and colons (Sun5Jan2003102030.250+0100),
// the tick counter, the part that tells processes and calls apart, and the
// host's official name (the ticks again when there is none).
std::string makeMessageId(const WriterInputs& inputs);

}  // namespace kvo
