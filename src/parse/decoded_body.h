#pragma once
// What the readers of an entity work out from its body text and keep for the
// next call: the decoded bytes, kept between the two calls of a caller who
// asks for the size first and then for the bytes, so that a large attachment
// is decoded once, not twice; and where its parts lie, so that walking the
// parts of an entity the caller holds splits it once, not once per part.
//
// A kept value remembers which body text it came from (its address and size)
// and is not used for any other; an entity whose body is replaced in place
// must reset() it. A copy of an entity starts without one: the copy may be
// changed on its own, and a deep copy of a large attachment's decoded bytes
// would double its cost for nothing. A move hands the value over and leaves
// the source empty, so that a moved-from entity never claims a value for a
// body it no longer has.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvo {

template <class Value>
class BodyDerivedCache {
 public:
  BodyDerivedCache() = default;
  BodyDerivedCache(const BodyDerivedCache&) noexcept {}
  BodyDerivedCache& operator=(const BodyDerivedCache& other) noexcept {
    if (this != &other) reset();
    return *this;
  }
  BodyDerivedCache(BodyDerivedCache&& other) noexcept { takeFrom(other); }
  BodyDerivedCache& operator=(BodyDerivedCache&& other) noexcept {
    if (this != &other) {
      reset();
      takeFrom(other);
    }
    return *this;
  }
  ~BodyDerivedCache() = default;

  // The value kept for body, or null when none is.
  const Value* find(std::string_view body) const {
    return filled_ && source_ == body.data() && sourceSize_ == body.size() ? &value_ : nullptr;
  }
  // Keeps value as derived from body.
  const Value& keep(std::string_view body, Value&& value) const {
    value_ = std::move(value);
    source_ = body.data();
    sourceSize_ = body.size();
    filled_ = true;
    return value_;
  }
  // Releases the value (its memory too).
  void reset() const noexcept {
    Value().swap(value_);
    source_ = nullptr;
    sourceSize_ = 0;
    filled_ = false;
  }

  // Not part of an entity's value.
  friend bool operator==(const BodyDerivedCache&, const BodyDerivedCache&) { return true; }

 private:
  void takeFrom(BodyDerivedCache& other) noexcept {
    value_.swap(other.value_);
    source_ = other.source_;
    sourceSize_ = other.sourceSize_;
    filled_ = other.filled_;
    other.reset();
  }

  // A cache changes under const access: reading an entity keeps it.
  mutable Value value_;
  mutable const char* source_ = nullptr;
  mutable size_t sourceSize_ = 0;
  mutable bool filled_ = false;
};

// Where one part lies within its entity's body text.
struct PartSpan {
  size_t start = 0;
  size_t length = 0;
};

using DecodedBodyCache = BodyDerivedCache<std::string>;
using PartSpanCache = BodyDerivedCache<std::vector<PartSpan>>;

}  // namespace kvo
