/*
 * Makes shared texts as windows onto one immutable store of bytes, and indexes that store on
 * request: its lines that open with two hyphens, and its NUL bytes. Cutting a text, or ending it
 * at a NUL, makes a new window on the same store without copying bytes. The indexes belong to the
 * store and hold positions in the whole of it, so a window has to allow for its own offset; the
 * caches belong to the window, and a newly cut one starts with empty caches.
 */
#include "parse/shared_text.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "core/ascii.h"

namespace kvo {

namespace {

// Orders texts as their ASCII-lower-cased forms would.
int compareIgnoringCase(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not char is signed.
    const auto x = static_cast<unsigned char>(lowerAscii(a[i]));
    const auto y = static_cast<unsigned char>(lowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

const std::vector<DashLine>& TextStore::dashLines() const {
  return dashLines_.get([this] {
    std::vector<DashLine> lines;
    const std::string_view text = view_;
    auto restAt = [&](size_t hyphens) {
      // In "--ab\r\n" at position 10 the rest runs from 12 up to the CR at 14; without a CR it
      // runs to the end of the text.
      const size_t from = hyphens + 2;
      const void* cr = std::memchr(text.data() + from, '\r', text.size() - from);
      const size_t end =
          cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - text.data()) : text.size();
      lines.push_back(DashLine{text.substr(from, end - from), hyphens});
    };
    if (text.size() >= 2 && text[0] == '-' && text[1] == '-') restAt(0);
    // Hyphens are rare in encoded bodies (base64 has none, quoted-printable
    // escapes them), so looking for them skips far more than looking for
    // line ends would.
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    // Starting at 2 keeps the two looks behind the hyphen inside the text; a line at position 0
    // was taken above, and position 1 cannot follow a CR LF.
    for (const char* at = begin + std::min<size_t>(text.size(), 2); at < end;) {
      const auto* hyphen = static_cast<const char*>(std::memchr(at, '-', static_cast<size_t>(end - at)));
      if (hyphen == nullptr || end - hyphen < 2) break;
      if (hyphen[1] == '-' && hyphen[-1] == '\n' && hyphen[-2] == '\r') {
        restAt(static_cast<size_t>(hyphen - begin));
        at = hyphen + 2;
      } else {
        at = hyphen + 1;
      }
    }
    // Lines were found in rising position, so a stable sort leaves equal rests in that order.
    std::stable_sort(lines.begin(), lines.end(), [](const DashLine& a, const DashLine& b) {
      return compareIgnoringCase(a.rest, b.rest) < 0;
    });
    return lines;
  });
}

size_t TextStore::nulFrom(size_t from) const {
  const std::vector<size_t>& nuls = nuls_.get([this] {
    std::vector<size_t> found;
    for (const char *at = view_.data(), *end = at + view_.size();
         (at = static_cast<const char*>(std::memchr(at, '\0', static_cast<size_t>(end - at)))) != nullptr;
         ++at) {
      found.push_back(static_cast<size_t>(at - view_.data()));
    }
    return found;
  });
  // With NULs at 3 and 9, from 4 gives 9 and from 10 gives the size.
  const auto next = std::lower_bound(nuls.begin(), nuls.end(), from);
  return next != nuls.end() ? *next : view_.size();
}

SharedText::SharedText(std::string text) {
  auto store = std::make_shared<const TextStore>(std::move(text));
  // Read before the move, since the order in which arguments are evaluated is not fixed.
  const size_t size = store->text().size();
  *this = SharedText(std::move(store), 0, size);
}

SharedText::SharedText(std::unique_ptr<char[]> block, size_t size) {
  *this = SharedText(std::make_shared<const TextStore>(std::move(block), size), 0, size);
}

SharedText::SharedText(const char* text) {
  if (text != nullptr) *this = SharedText(std::string(text));
}

SharedText::SharedText(std::shared_ptr<const TextStore> store, size_t offset, size_t length) {
  auto piece = std::make_shared<Piece>();
  const std::string_view all = store->text();
  // The clamp keeps substr from throwing on an offset past the end; substr itself clips the
  // length.
  piece->view = all.substr(std::min(offset, all.size()), length);
  piece->store = std::move(store);
  piece_ = std::move(piece);
}

SharedText SharedText::sub(size_t offset, size_t length) const {
  if (!has_value()) return {};
  const std::string_view view = piece_->view;
  // Clipped to this window, as the constructor would clip to the whole store and let neighbouring
  // bytes in: of 10 bytes, sub(8, 5) gives 2.
  const size_t from = std::min(offset, view.size());
  const size_t size = std::min(length, view.size() - from);
  return SharedText(piece_->store, this->offset() + from, size);
}

SharedText SharedText::uptoNul() const {
  if (!has_value()) return {};
  const size_t start = offset();
  const size_t nul = piece_->store->nulFrom(start);
  // For 20 bytes at offset 100, a NUL at 107 leaves 7 bytes, while one at 120 lies outside and the
  // text is returned as it is, caches included.
  if (nul >= start + piece_->view.size()) return *this;
  return sub(0, nul - start);
}

void PrintTo(const SharedText& text, std::ostream* os) {
  if (!text) {
    *os << "(absent)";
    return;
  }
  *os << '"' << std::string_view(*text) << '"';
}

}  // namespace kvo
