#pragma once
// Immutable text shared between a parsed message and every entity made or
// copied from it. A message's bytes are held once; its headers' and parts'
// texts are views into them, so an entity handed to a caller costs its
// header list, not its body, and lives on after the message is freed (the
// last holder releases the bytes).
//
// What the readers work out from a body (its decoded bytes, its UTF-8 form,
// where its parts lie) is kept with the body, once for every holder, and
// published once, so two handles that share a body may be read on two
// threads at once.
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/once_value.h"

namespace kvo {

// Where one part lies within its entity's body text.
struct PartSpan {
  size_t start = 0;
  size_t length = 0;
};

// A line of a text that begins with two hyphens: where the hyphens stand
// and what follows them up to the line end.
struct DashLine {
  std::string_view rest;
  size_t position = 0;
};

// The bytes behind shared texts, with what is worked out once for all of them.
class TextStore {
 public:
  explicit TextStore(std::string text) : text_(std::move(text)), view_(text_) {}
  // Takes over a block of size bytes.
  TextStore(std::unique_ptr<char[]> block, size_t size)
      : block_(std::move(block)), view_(block_.get(), size) {}
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;

  std::string_view text() const { return view_; }
  // Every line that begins with "--", sorted by the rest of the line without
  // regard to ASCII case, then by position: the candidates for multipart
  // delimiters, so that walking a deeply nested message does not scan the
  // same bytes once per level.
  const std::vector<DashLine>& dashLines() const;
  // Where the first NUL byte at or after from stands (the size when there is none).
  size_t nulFrom(size_t from) const;

 private:
  std::string text_;
  std::unique_ptr<char[]> block_;
  std::string_view view_;  // the bytes: text_ or block_
  OnceValue<std::vector<DashLine>> dashLines_;
  OnceValue<std::vector<size_t>> nuls_;  // where the NUL bytes stand, usually none
};

// A view of shared text; converts to std::string where a copy is wanted.
class TextView : public std::string_view {
 public:
  TextView() = default;
  TextView(std::string_view text) : std::string_view(text) {}  // NOLINT(google-explicit-constructor)
  operator std::string() const { return std::string(*this); }  // NOLINT(google-explicit-constructor)
};

// What the readers keep for one body text.
struct BodyCaches {
  OnceValue<std::string> base64;           // the body decoded from base64
  OnceValue<size_t> base64Size;            // how many bytes that is, when only the size was asked
  OnceValue<std::string> quotedPrintable;  // the body decoded from quoted-printable
  OnceValue<std::string> utf8;             // the decoded text part in UTF-8
  OnceValue<std::vector<PartSpan>> parts;  // where the parts of a multipart body lie
};

// Absent or a (possibly empty) immutable text. Copies share the bytes and
// the caches.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::nullopt_t) {}  // NOLINT(google-explicit-constructor)
  SharedText(std::string text);  // NOLINT(google-explicit-constructor): takes the text over
  // Takes over a block of size bytes.
  SharedText(std::unique_ptr<char[]> block, size_t size);
  SharedText(const char* text);  // NOLINT(google-explicit-constructor): null gives absent
  static SharedText copyOf(std::string_view text) { return SharedText(std::string(text)); }
  // Part of a store's bytes.
  SharedText(std::shared_ptr<const TextStore> store, size_t offset, size_t length);

  bool has_value() const { return piece_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const TextView& operator*() const { return piece_->view; }
  const TextView* operator->() const { return &piece_->view; }
  std::string value_or(std::string_view fallback) const {
    return has_value() ? std::string(piece_->view) : std::string(fallback);
  }
  operator std::optional<std::string>() const {  // NOLINT(google-explicit-constructor)
    return has_value() ? std::optional<std::string>(std::string(piece_->view)) : std::nullopt;
  }
  void reset() { piece_.reset(); }

  // The bytes from offset for length (clipped to the text), sharing them; an
  // absent text gives absent.
  SharedText sub(size_t offset, size_t length = std::string_view::npos) const;
  // The text up to its first NUL byte: the parser's view of it.
  SharedText uptoNul() const;

  const TextStore& store() const { return *piece_->store; }
  // Where the text starts within store().text().
  size_t offset() const { return static_cast<size_t>(piece_->view.data() - piece_->store->text().data()); }
  const BodyCaches& caches() const { return piece_->caches; }
  // No other holder shares this text's caches.
  bool heldOnce() const { return piece_.use_count() == 1; }

  friend bool operator==(const SharedText& a, const SharedText& b) {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
  }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.has_value() && *a == b; }
  friend bool operator==(const SharedText& a, const std::string& b) { return a == std::string_view(b); }
  friend bool operator==(const SharedText& a, const char* b) {
    return b == nullptr ? !a.has_value() : a == std::string_view(b);
  }
  friend bool operator==(const SharedText& a, std::nullopt_t) { return !a.has_value(); }
  friend bool operator==(const SharedText& a, const std::optional<std::string>& b) {
    return b ? a == std::string_view(*b) : !a.has_value();
  }
  friend bool operator==(const SharedText& a, const std::optional<std::string_view>& b) {
    return b ? a == *b : !a.has_value();
  }
  friend void PrintTo(const SharedText& text, std::ostream* os);

 private:
  struct Piece {
    std::shared_ptr<const TextStore> store;
    TextView view;
    BodyCaches caches;
  };
  std::shared_ptr<const Piece> piece_;
};

// The value as an optional view, for the string output rule.
inline std::optional<std::string_view> viewOf(const SharedText& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace kvo
