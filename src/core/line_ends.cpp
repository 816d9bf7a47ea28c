/*
 * Converts line ends between bare LF and CR LF by copying the stretches between them; only the
 * first line end decides whether crlfFormOf converts at all.
 */
#include "core/line_ends.h"

namespace kvo {

bool firstLineEndIsBareLf(std::string_view text) {
  const size_t lf = text.find('\n');
  return lf != std::string_view::npos && (lf == 0 || text[lf - 1] != '\r');
}

std::optional<std::string> crlfFormOf(std::string_view text) {
  if (!firstLineEndIsBareLf(text)) return std::nullopt;
  std::string out;
  // Spare room for added CRs, about one per 32 characters; more only costs a reallocation.
  out.reserve(text.size() + text.size() / 32 + 16);
  appendCrLfForm(text, out);
  return out;
}

void appendCrLfForm(std::string_view text, std::string& out) {
  size_t start = 0;
  for (size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
    const bool hasCr = lf > 0 && text[lf - 1] == '\r';
    out.append(text.substr(start, lf - start));
    // An existing CR was already copied with the line, so only LF is added.
    out += hasCr ? "\n" : "\r\n";
    start = lf + 1;
  }
  out.append(text.substr(start));
}

void appendLfForm(std::string_view text, std::string& out) {
  size_t start = 0;
  for (size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1)) {
    if (cr + 1 < text.size() && text[cr + 1] == '\n') {
      out.append(text.substr(start, cr - start));
      // Skips the CR alone; the LF opens the next stretch.
      start = cr + 1;
    }
  }
  out.append(text.substr(start));
}

}  // namespace kvo
