#pragma once
// The decoded bytes of an entity's body, kept between the two calls of a
// caller who asks for the size first and then for the bytes, so that a large
// attachment is decoded once, not twice.
//
// The bytes remember which body text they came from (its address and size)
// and are not used for any other; an entity whose body is replaced in place
// must reset() them. A copy of an entity starts without them: the copy may
// be changed on its own, and a deep copy of a large attachment's decoded
// bytes would double its cost for nothing.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace kvo {

class DecodedBodyCache {
 public:
  DecodedBodyCache() = default;
  DecodedBodyCache(const DecodedBodyCache&) noexcept {}
  DecodedBodyCache& operator=(const DecodedBodyCache& other) noexcept {
    if (this != &other) reset();
    return *this;
  }
  DecodedBodyCache(DecodedBodyCache&&) noexcept = default;
  DecodedBodyCache& operator=(DecodedBodyCache&&) noexcept = default;

  // The bytes kept for body, or null when none are.
  const std::string* find(std::string_view body) const {
    return filled_ && source_ == body.data() && sourceSize_ == body.size() ? &bytes_ : nullptr;
  }
  // Keeps bytes as the decoded form of body.
  const std::string& keep(std::string_view body, std::string&& bytes) const {
    bytes_ = std::move(bytes);
    source_ = body.data();
    sourceSize_ = body.size();
    filled_ = true;
    return bytes_;
  }
  // Releases the bytes (their memory too).
  void reset() const noexcept {
    std::string().swap(bytes_);
    source_ = nullptr;
    sourceSize_ = 0;
    filled_ = false;
  }

  // Not part of an entity's value.
  friend bool operator==(const DecodedBodyCache&, const DecodedBodyCache&) { return true; }

 private:
  // A cache changes under const access: reading an entity keeps it.
  mutable std::string bytes_;
  mutable const char* source_ = nullptr;
  mutable size_t sourceSize_ = 0;
  mutable bool filled_ = false;
};

}  // namespace kvo
