#include "protocol_trace.h"

#include <cstdio>
#include <string>

namespace kvomail {

namespace {

bool verboseOn = false;

void printTraceLine(int32_t, int32_t direction, const char* line, int32_t length) {
  std::string shown = direction == TRACE_DIRECTION_SENT ? "> " : "< ";
  for (int32_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      // A server's bytes never get to drive the terminal.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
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
