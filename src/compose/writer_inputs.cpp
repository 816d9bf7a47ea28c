#include "compose/writer_inputs.h"

#include <atomic>

#include "platform/host_name.h"
#include "platform/local_clock.h"
#include "platform/process_id.h"

namespace kvo {

namespace {

// The one piece of process state the writer keeps: two identifiers made by
// this process in the same millisecond differ only by it. Atomic, because
// different messages may be written on different threads.
uint64_t nextCallNumber() {
  static std::atomic<uint64_t> calls{0};
  return calls.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

WriterInputs currentWriterInputs(bool forSaving) {
  WriterInputs inputs;
  if (!forSaving) {
    inputs.now = currentLocalDateTime();
    inputs.messageIdTicks = platform::tickCount();
    inputs.officialHostName = platform::officialHostName();
    inputs.uniquePart = std::to_string(platform::processId()) + '.' + std::to_string(nextCallNumber());
  }
  inputs.boundaryTicks = platform::tickCount();
  return inputs;
}

}  // namespace kvo
