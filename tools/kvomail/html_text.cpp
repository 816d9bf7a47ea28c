/*
 * Walks the HTML from left to right, splitting it at '<' into text runs and tags, without building
 * a tree. htmlToText picks out the tag names and drives a Renderer, which collects the output and
 * decides where spaces and line ends go. Page text passes through Renderer::text, which collapses
 * white space and decodes entities, while list markers and link targets go in through raw as they
 * are. Renderer::finish has to come last, since it tidies the line ends and returns the result.
 */
#include "html_text.h"

#include <cstdint>

namespace kvomail {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is lowered, so prefix must already be in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

void appendUtf8(std::string& out, uint32_t cp) {
  // Zero, surrogates and values past 0x10FFFF become the replacement character U+FFFD, so the
  // output stays valid UTF-8 here.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The entities mail actually uses; an unknown one stays as written.
struct Entity {
  std::string_view name;
  uint32_t cp;
};
constexpr Entity kEntities[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122}, {"hellip", 0x2026},
    {"mdash", 0x2014}, {"ndash", 0x2013}, {"laquo", 0xAB},   {"raquo", 0xBB},   {"lsquo", 0x2018},
    {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"euro", 0x20AC},  {"pound", 0xA3},
    {"yen", 0xA5},     {"cent", 0xA2},    {"sect", 0xA7},    {"deg", 0xB0},     {"middot", 0xB7},
    {"bull", 0x2022},  {"times", 0xD7},   {"divide", 0xF7},  {"auml", 0xE4},    {"ouml", 0xF6},
    {"uuml", 0xFC},    {"Auml", 0xC4},    {"Ouml", 0xD6},    {"Uuml", 0xDC},    {"szlig", 0xDF},
    {"eacute", 0xE9},  {"egrave", 0xE8},  {"agrave", 0xE0},  {"aacute", 0xE1},  {"ccedil", 0xE7},
    {"shy", 0xAD},     {"zwnj", 0x200C},  {"zwj", 0x200D},
};

// Decodes the entity at text[0] == '&'; returns the bytes used (0: not an entity).
size_t decodeEntity(std::string_view text, std::string& out) {
  const size_t end = text.find(';', 1);
  // A ';' more than 32 bytes away is not taken as the end of an entity, so an ordinary '&' earlier
  // in a sentence stays as written.
  if (end == std::string_view::npos || end > 32) return 0;
  const std::string_view body = text.substr(1, end - 1);
  if (!body.empty() && body[0] == '#') {
    uint32_t cp = 0;
    const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    for (const char c : digits) {
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (hex && lower(c) >= 'a' && lower(c) <= 'f') {
        digit = static_cast<uint32_t>(lower(c) - 'a' + 10);
      } else {
        return 0;
      }
      cp = cp * (hex ? 16u : 10u) + digit;
      // Holds an excessive value at 0x110000, so that further digits cannot wrap the 32-bit number
      // round to a valid code point: 0x110000 times 16 plus 15 is 0x110000F, which still fits and
      // is capped again. appendUtf8 then writes U+FFFD.
      if (cp > 0x10FFFF) cp = 0x110000;
    }
    appendUtf8(out, cp);
    return end + 1;
  }
  for (const auto& entity : kEntities) {
    // Case counts here: "auml" and "Auml" are different letters.
    if (body == entity.name) {
      appendUtf8(out, entity.cp);
      return end + 1;
    }
  }
  return 0;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The value of attribute name in a tag's text ("a href=\"x\" ..."), or "".
std::string attribute(std::string_view tag, std::string_view name) {
  for (size_t at = 0; at < tag.size(); ++at) {
    // A match has to start the tag text or follow white space, so "href" is not found inside
    // "data-href".
    if (!(at == 0 || isSpace(tag[at - 1])) || !startsWithNoCase(tag.substr(at), name)) continue;
    size_t i = at + name.size();
    while (i < tag.size() && isSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && isSpace(tag[i])) ++i;
    if (i >= tag.size()) return {};
    // A quoted value runs to the same quote character, an unquoted one to white space or '>'. If
    // the closing quote is missing, the value runs to the end of the tag.
    const char quote = tag[i] == '"' || tag[i] == '\'' ? tag[i] : '\0';
    if (quote != '\0') ++i;
    const size_t start = i;
    while (i < tag.size() && (quote != '\0' ? tag[i] != quote : !isSpace(tag[i]) && tag[i] != '>')) ++i;
    std::string value;
    std::string_view raw = tag.substr(start, i - start);
    for (size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] == '&') {
        const size_t used = decodeEntity(raw.substr(k), value);
        if (used > 0) {
          // The loop's own ++k takes the entity's last byte: for one of 5 bytes, k moves on by 4
          // here and by 1 there.
          k += used - 1;
          continue;
        }
      }
      value += raw[k];
    }
    return value;
  }
  return {};
}

// Collects the output and treats white space as a debt: outside preformatted text, a run of it
// only sets pendingSpace_, and the space is written when more text follows on the same line. As
// the flag outlives a call, a space before a tag still separates the words on either side of it.
class Renderer {
 public:
  void text(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (preformatted_ > 0) {
        if (c == '\r') continue;
        out_ += c;
        if (c == '\n') pendingSpace_ = false;
        continue;
      }
      if (isSpace(c)) {
        pendingSpace_ = !atLineStart();
        continue;
      }
      flushSpace();
      if (c == '&') {
        const size_t used = decodeEntity(bytes.substr(i), out_);
        if (used > 0) {
          i += used - 1;
          continue;
        }
      }
      out_ += c;
    }
  }
  void raw(std::string_view bytes) {
    // No entities are decoded here, so a link target that attribute has already decoded is not
    // decoded twice.
    flushSpace();
    out_.append(bytes);
  }
  void lineBreak() {
    out_ += '\n';
    pendingSpace_ = false;
  }
  // An empty line before and after a paragraph, heading or list (but never two).
  void block() {
    // Ends the current line but adds no empty one. At the start of a line it adds nothing, so
    // nested blocks do not pile up line ends.
    pendingSpace_ = false;
    while (!out_.empty() && out_.back() == ' ') out_.pop_back();
    if (out_.empty()) return;
    if (out_.back() != '\n') out_ += '\n';
  }
  void paragraph() {
    // After block the output is empty or ends in a line end, so one more makes the empty line,
    // unless it is there already.
    block();
    if (out_.size() >= 2 && out_.substr(out_.size() - 2) == "\n\n") return;
    if (!out_.empty()) out_ += '\n';
  }
  void preformatted(int delta) { preformatted_ += delta; }
  std::string finish() {
    std::string result;
    int newlines = 0;
    for (const char c : out_) {
      if (c == '\n') {
        while (!result.empty() && result.back() == ' ') result.pop_back();
        // Two line ends make one empty line, so the third and later ones in a row are dropped:
        // "a", four line ends and "b" come out with two.
        if (++newlines > 2) continue;
      } else {
        newlines = 0;
      }
      result += c;
    }
    size_t start = 0;
    while (start < result.size() && result[start] == '\n') ++start;
    result.erase(0, start);
    while (!result.empty() && (result.back() == '\n' || result.back() == ' ')) result.pop_back();
    if (!result.empty()) result += '\n';
    return result;
  }

 private:
  bool atLineStart() const { return out_.empty() || out_.back() == '\n'; }
  void flushSpace() {
    if (pendingSpace_ && !atLineStart()) out_ += ' ';
    pendingSpace_ = false;
  }
  std::string out_;
  bool pendingSpace_ = false;
  int preformatted_ = 0;
};

constexpr std::string_view kParagraphTags[] = {"p",  "h1", "h2",    "h3",         "h4",  "h5", "h6",
                                               "ul", "ol", "table", "blockquote", "pre", "hr"};
constexpr std::string_view kLineTags[] = {"div",     "tr",      "li",     "dt",     "dd",
                                          "section", "article", "header", "footer", "address",
                                          "center",  "form",    "title"};

template <size_t N>
bool oneOf(std::string_view name, const std::string_view (&names)[N]) {
  for (const auto& known : names) {
    if (name == known) return true;
  }
  return false;
}

}  // namespace

std::string htmlToText(std::string_view html) {
  Renderer out;
  std::string href;
  std::string linkText;
  bool inLink = false;
  size_t at = 0;
  while (at < html.size()) {
    const size_t open = html.find('<', at);
    const std::string_view run =
        html.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at);
    if (inLink) linkText.append(run);
    out.text(run);
    if (open == std::string_view::npos) break;
    if (html.substr(open, 4) == "<!--") {
      const size_t close = html.find("-->", open + 4);
      at = close == std::string_view::npos ? html.size() : close + 3;
      continue;
    }
    const size_t close = html.find('>', open);
    if (close == std::string_view::npos) break;  // a tag cut off at the end
    std::string_view tag = html.substr(open + 1, close - open - 1);
    at = close + 1;
    const bool closing = !tag.empty() && tag[0] == '/';
    if (closing) tag.remove_prefix(1);
    // Stopping at '/' lets a br written with a closing slash match too, and the name is lowered
    // because the comparisons below are exact.
    size_t nameEnd = 0;
    while (nameEnd < tag.size() && !isSpace(tag[nameEnd]) && tag[nameEnd] != '/') ++nameEnd;
    std::string name;
    for (size_t i = 0; i < nameEnd; ++i) name += lower(tag[i]);

    if (!closing && (name == "script" || name == "style" || name == "head")) {
      // Their content is no text: skip to the matching end tag.
      const std::string endTag = "</" + name;
      size_t end = at;
      for (;;) {
        end = html.find("</", end);
        if (end == std::string_view::npos || startsWithNoCase(html.substr(end), endTag)) break;
        // Steps past this "</" so that the next search finds a later one; a script may hold such a
        // sequence before its real end.
        end += 2;
      }
      if (end == std::string_view::npos) break;
      const size_t endClose = html.find('>', end);
      at = endClose == std::string_view::npos ? html.size() : endClose + 1;
      continue;
    }
    if (name == "br") {
      out.lineBreak();
    } else if (oneOf(name, kParagraphTags)) {
      out.paragraph();
      if (name == "pre") out.preformatted(closing ? -1 : 1);
    } else if (oneOf(name, kLineTags)) {
      out.block();
      if (name == "li" && !closing) out.raw("* ");
    } else if (name == "td" || name == "th") {
      if (!closing) out.raw(" ");
    } else if (name == "img" && !closing) {
      const std::string alt = attribute(tag, "alt");
      if (!alt.empty()) out.text("[" + alt + "]");
    } else if (name == "a") {
      if (!closing) {
        href = attribute(tag, "href");
        // Marks href and linkText as belonging to an open link; an end tag without one is then
        // ignored.
        inLink = true;
        linkText.clear();
      } else if (inLink) {
        inLink = false;
        // A link whose text is its address is shown once.
        std::string shown;
        for (const char c : linkText) {
          if (!isSpace(c)) shown += c;
        }
        // A mail link whose text is the bare address also counts as the same. Otherwise the target
        // follows the text in angle brackets, unless it starts with '#' and so points to a place
        // within a page.
        const bool sameAsText = shown == href || "mailto:" + shown == href;
        if (!href.empty() && !sameAsText && href[0] != '#') out.raw(" <" + href + ">");
      }
    }
  }
  return out.finish();
}

}  // namespace kvomail
