/*
 * Holds one process-wide flag and, when it is on, hooks a printer to a session that writes each
 * traced line to standard error. Call setVerbose before traceSession, which tests the flag once,
 * as it attaches.
 */
#include "protocol_trace.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "output.h"

namespace kvomail {

namespace {

bool verboseOn = false;

void KVO_EMAIL_CALL printTraceLine(int32_t, int32_t direction, const char* line, int32_t length) {
  // A server's bytes never get to drive the terminal.
  std::string shown = direction == TRACE_DIRECTION_SENT ? "> " : "< ";
  shown += displayText(std::string_view(line, static_cast<size_t>(length)));
  shown += '\n';
  std::fputs(shown.c_str(), stderr);
}

}  // namespace

void setVerbose(bool on) { verboseOn = on; }
bool verbose() { return verboseOn; }

void traceSession(SessionHandle session) {
  if (verboseOn) Kvo_EmailSetTraceCallback(session, printTraceLine, 0);
}

}  // namespace kvomail
