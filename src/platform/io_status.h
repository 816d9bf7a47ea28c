#pragma once
// Outcome of one operation on a connection, without any platform error numbers.
namespace kvo::platform {

enum class IoStatus {
  Ok,
  Failed,        // the socket call failed (or the connection broke)
  HostNotFound,  // the name did not resolve
  TimedOut,      // nothing happened within the time-out
  Closed,        // the peer closed the connection
};

}  // namespace kvo::platform
