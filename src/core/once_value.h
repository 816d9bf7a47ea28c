#pragma once
// A value worked out on first use and then kept, safe to read from two
// threads at once: whichever thread finishes first publishes its value, a
// thread that loses the race drops its own and uses the published one. So
// immutable text shared by several handles may fill its caches lazily
// without a lock.
#include <atomic>
#include <memory>
#include <utility>

namespace kvo {

template <class Value>
class OnceValue {
 public:
  OnceValue() = default;
  OnceValue(const OnceValue&) = delete;
  OnceValue& operator=(const OnceValue&) = delete;
  ~OnceValue() { delete value_.load(std::memory_order_relaxed); }

  // The kept value, made by make() when there is none yet. A throw from
  // make() leaves nothing kept.
  template <class Make>
  const Value& get(Make&& make) const {
    if (const Value* kept = value_.load(std::memory_order_acquire)) return *kept;
    auto fresh = std::make_unique<const Value>(std::forward<Make>(make)());
    const Value* expected = nullptr;
    if (value_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
      return *fresh.release();
    }
    return *expected;
  }

  // The kept value, or null.
  const Value* find() const { return value_.load(std::memory_order_acquire); }

  // Drops the kept value. Only for an owner that knows no other thread can
  // be reading it.
  void reset() const noexcept { delete value_.exchange(nullptr, std::memory_order_acq_rel); }

 private:
  mutable std::atomic<const Value*> value_{nullptr};
};

}  // namespace kvo
