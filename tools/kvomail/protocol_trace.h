#pragma once
// --verbose: the protocol exchange on standard error, "> " for what we sent and "< " for what the
// server said. The library hides credentials before the lines reach us.
#include "kvo_email.h"

namespace kvomail {

void setVerbose(bool on);
bool verbose();
// Attaches the trace to a session when --verbose is on.
void traceSession(SessionHandle session);

}  // namespace kvomail
