#pragma once
// Sets TZ for one test and puts the process's zone back afterwards.
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include "test_portability.h"

namespace kvo::testing {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = ::getenv("TZ")) saved_ = old;
    kvo_set_environment("TZ", zone);
    kvo_tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
  ~ScopedTimeZone() {
    if (saved_) {
      kvo_set_environment("TZ", saved_->c_str());
    } else {
      kvo_unset_environment("TZ");
    }
    kvo_tzset();
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace kvo::testing
