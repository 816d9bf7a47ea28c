#pragma once
// A text on its way to the server, handed out in chunks so that sending it
// never needs a whole copy of it.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace kvo {

class OutgoingText {
 public:
  virtual ~OutgoingText() = default;
  // Every byte that next() will hand out, in total.
  virtual size_t size() const = 0;
  // The next at most max bytes (fewer only at the end); the view is valid
  // until the next call and may point into scratch.
  virtual std::string_view next(size_t max, std::string& scratch) = 0;
  // Appends to out what next() would hand out and returns how many bytes
  // that is. A text that makes its chunks itself puts them there directly.
  virtual size_t appendNext(size_t max, std::string& out, std::string& scratch) {
    const std::string_view chunk = next(max, scratch);
    out.append(chunk);
    return chunk.size();
  }
};

// A text sent as it is: the chunks are views into it.
class PlainText final : public OutgoingText {
 public:
  explicit PlainText(std::string_view text) : text_(text) {}
  size_t size() const override { return text_.size(); }
  std::string_view next(size_t max, std::string&) override {
    const std::string_view chunk = text_.substr(at_, std::min(max, text_.size() - at_));
    at_ += chunk.size();
    return chunk;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace kvo
