/*
 * Turns results into what the user sees: error lines and a progress bar on stderr, and text made
 * fit for a terminal or for JSON. The report functions print their message and return the exit
 * code, so a command can return their result directly. Server text goes through displayText, which
 * shares its UTF-8 check with jsonString. JsonWriter builds indented JSON in a string, and each
 * value passes through beforeValue for its comma and line break. ProgressBar redraws one line and
 * shares a flag with the interrupt handler, so that Ctrl-C can end that line.
 */
#include "output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "kvo_email.h"
#include "os.h"

namespace kvomail {

bool stdoutIsTerminal() { return os::stdoutIsTerminal(); }
bool stderrIsTerminal() { return os::stderrIsTerminal(); }

// "No such file or directory" reads as part of a sentence: "no such file or directory".
std::string systemText(int err) {
  std::string text = std::strerror(err);
  // A capital followed by another capital is left alone, as it probably starts an abbreviation
  // such as "RPC".
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      (text.size() < 2 || text[1] < 'A' || text[1] > 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

namespace {

void printLine(std::string_view text) {
  // The view need not end in a zero byte, so its length is passed as the precision.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace

std::string mailErrorLine(std::string_view what, int32_t code, std::string_view detail) {
  std::string line = "kvomail " + std::string(what) + ": ";
  std::string words(detail);
  if (words.empty()) {
    char buffer[256];
    // Goes in as the room in buffer and comes back as the length of the text. A failed call, or a
    // length that does not fit, falls back to "unknown result code".
    int32_t length = sizeof buffer;
    words = Kvo_EmailGetErrorText(code, buffer, &length) == EMAIL_SUCCESS && length >= 0 &&
                    length < static_cast<int32_t>(sizeof buffer)
                ? std::string(buffer, static_cast<size_t>(length))
                : std::string("unknown result code");
  }
  line += words;
  line += " (" + std::string(Kvo_EmailResultCodeName(code)) + " " + std::to_string(code) + ")";
  return line;
}

int reportMailError(std::string_view what, int32_t code, std::string_view serverReply,
                    std::string_view detail) {
  printLine(mailErrorLine(what, code, detail));
  // Made displayable before it is split, so carriage returns are line feeds by now and control
  // characters cannot act on the terminal.
  std::string reply = displayText(serverReply);
  while (!reply.empty() && (reply.back() == '\n' || reply.back() == ' ')) reply.pop_back();
  if (!reply.empty()) {
    std::string label = "  server said: ";
    size_t start = 0;
    // For "a\nbc" the lines start at 0 and 2; the last one ends at 4, the size, so start becomes 5
    // and the loop stops. Later lines are indented to stand under the first.
    while (start <= reply.size()) {
      size_t end = reply.find('\n', start);
      if (end == std::string::npos) end = reply.size();
      printLine(label + reply.substr(start, end - start));
      label = "               ";
      start = end + 1;
    }
  }
  return kExitMailError;
}

int reportSystemError(std::string_view what, int err) {
  printLine("kvomail " + std::string(what) + ": " + systemText(err));
  return kExitMailError;
}

int reportFailure(std::string_view what) {
  printLine("kvomail " + std::string(what));
  return kExitMailError;
}

int reportUsage(std::string_view command, std::string_view message) {
  // The tool's own name stands for an error outside any command; otherwise the name would appear
  // twice in both lines.
  if (command == "kvomail") {
    std::fprintf(stderr, "kvomail: %.*s\n", static_cast<int>(message.size()), message.data());
  } else {
    std::fprintf(stderr, "kvomail %.*s: %.*s\n", static_cast<int>(command.size()), command.data(),
                 static_cast<int>(message.size()), message.data());
  }
  if (command == "kvomail") {
    std::fprintf(stderr, "Try 'kvomail --help'.\n");
  } else {
    std::fprintf(stderr, "Try 'kvomail %.*s --help'.\n", static_cast<int>(command.size()), command.data());
  }
  return kExitUsage;
}

std::string toUnixLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both CR LF and a lone CR become one LF: "a\r\nb\rc" gives "a\nb\nc". The result is never
    // longer than the input, so the reserved space is enough.
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string humanSize(uint64_t bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // Stops at the last unit, so very large sizes stay in TiB. 1536 is divided once and shows as
  // "1.5 KiB"; below 1024 the exact byte count is printed.
  while (value >= 1024.0 && unit + 1 < sizeof units / sizeof units[0]) {
    value /= 1024.0;
    ++unit;
  }
  char buffer[32];
  if (unit == 0) {
    std::snprintf(buffer, sizeof buffer, "%llu B", static_cast<unsigned long long>(bytes));
  } else {
    std::snprintf(buffer, sizeof buffer, "%.1f %s", value, units[unit]);
  }
  return buffer;
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF are not well-formed).
size_t utf8SequenceLength(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  size_t length;
  uint32_t cp;
  // The lead byte gives the length and the top bits. C0 and C1 could only start overlong forms and
  // F5 and up only values past U+10FFFF, so they are refused here.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each further byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC, the euro sign.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Catches what the lead byte alone cannot: E0 80 80 has the right shape but its value, 0, is
  // below 0x800 and so belongs in a shorter form.
  if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return length;
}

void appendEscape(std::string& out, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", value);
  out += buffer;
}

void appendByteEscape(std::string& out, unsigned char value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", value);
  out += buffer;
}

// The C1 controls U+0080 to U+009F as UTF-8: C2 80 to C2 9F.
bool isC1Control(std::string_view s, size_t i, size_t length) {
  // The length is tested first, which ensures that the byte at i + 1 exists.
  return length == 2 && static_cast<unsigned char>(s[i]) == 0xC2 &&
         static_cast<unsigned char>(s[i + 1]) < 0xA0;
}

}  // namespace

std::string displayText(std::string_view text) {
  const std::string lines = toUnixLines(text);
  std::string out;
  out.reserve(lines.size());
  for (size_t i = 0; i < lines.size();) {
    const auto c = static_cast<unsigned char>(lines[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
        appendByteEscape(out, c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const size_t length = utf8SequenceLength(lines, i);
    if (isC1Control(lines, i, length)) {
      appendEscape(out, static_cast<unsigned char>(lines[i + 1]));
    } else if (length != 0) {
      out.append(lines, i, length);
    } else if (c < 0xA0) {
      appendByteEscape(out, c);  // an 8-bit terminal would take it for a C1 control
    } else {
      out += static_cast<char>(c);
    }
    // A byte that starts no valid sequence is passed alone, so decoding picks up again at the very
    // next byte.
    i += length != 0 ? length : 1;
  }
  return out;
}

std::string jsonString(std::string_view bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            appendEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const size_t length = utf8SequenceLength(bytes, i);
    if (isC1Control(bytes, i, length)) {
      appendEscape(out, static_cast<unsigned char>(bytes[i + 1]));
      i += length;
    } else if (length != 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      appendEscape(out, c);
      ++i;
    }
  }
  out += '"';
  return out;
}

void JsonWriter::newline() {
  out_ += '\n';
  // hasItems_ has one entry for each open object or array, so its size is the depth: two spaces a
  // level.
  out_.append(2 * hasItems_.size(), ' ');
}

void JsonWriter::beforeValue() {
  // A value after its key stays on the key's line; the comma and the line break were already
  // written for the key.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!hasItems_.empty()) {
    // The entry is false until the first item, so commas come only between items: two fields give
    // a line break, the first, a comma, a line break and the second.
    if (hasItems_.back()) out_ += ',';
    hasItems_.back() = true;
    newline();
  }
}

void JsonWriter::openNested(char bracket) {
  // Must come before the push, because the comma belongs to the enclosing level, not to the new
  // one.
  beforeValue();
  out_ += bracket;
  hasItems_.push_back(false);
}

void JsonWriter::closeNested(char bracket) {
  const bool items = hasItems_.back();
  // Popped before the line break, so the closing bracket is indented like the line that opened it.
  // An empty level closes at once, as "{}". Each close needs a matching open, as back() on an
  // empty list is undefined.
  hasItems_.pop_back();
  if (items) newline();
  out_ += bracket;
}

void JsonWriter::beginObject() { openNested('{'); }

void JsonWriter::endObject() {
  closeNested('}');
  // Only the outermost object ends the document, and with it the last line.
  if (hasItems_.empty()) out_ += '\n';
}

void JsonWriter::beginArray() { openNested('['); }

void JsonWriter::endArray() { closeNested(']'); }

void JsonWriter::key(std::string_view name) {
  // Inside an object the key, not the value, is the item that takes the comma; afterKey_ then
  // makes the next value skip that step.
  beforeValue();
  out_ += jsonString(name);
  out_ += ": ";
  afterKey_ = true;
}

void JsonWriter::string(std::string_view value) {
  beforeValue();
  out_ += jsonString(value);
}

void JsonWriter::number(uint64_t value) {
  beforeValue();
  out_ += std::to_string(value);
}

void JsonWriter::null() {
  beforeValue();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  beforeValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::field(std::string_view name, std::string_view value) {
  key(name);
  string(value);
}

void JsonWriter::field(std::string_view name, uint64_t value) {
  key(name);
  number(value);
}

namespace {

// Set while a bar's line is open, so that Ctrl-C leaves the shell prompt on a line of its own.
volatile std::sig_atomic_t barLineOpen = 0;

void endBarLine() {
  // Runs from the interrupt handler, so it writes through the OS layer and not through stdio,
  // whose lock the interrupted code may hold.
  if (barLineOpen != 0) os::writeToStderr("\n");
}

// Called at each draw; onInterrupt keeps the first handler, so the repeats change nothing.
void watchInterrupts() { os::onInterrupt(endBarLine); }

}  // namespace

ProgressBar::ProgressBar(std::string label)
    : label_(std::move(label)),
      enabled_(stderrIsTerminal()),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(uint64_t done, uint64_t total) {
  // Without a terminal on stderr nothing is drawn, so logs and pipes stay free of bar text.
  if (!enabled_ || finished_) return;
  const auto now = std::chrono::steady_clock::now();
  // Redrawing on every chunk would cost more than the transfer on a fast link.
  const bool complete = total != 0 && done >= total;
  // The first call and the one that reaches the total are drawn at once; the others wait until 100
  // ms have passed since the last draw. With total 0, meaning unknown, no call counts as complete.
  if (drawn_ && !complete && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  draw(done, total);
}

void ProgressBar::draw(uint64_t done, uint64_t total) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // The average since the start, not the current speed. In the first 0.05 seconds it would be a
  // wild figure, so it stays 0 and is left out.
  const uint64_t rate = seconds > 0.05 ? static_cast<uint64_t>(static_cast<double>(done) / seconds) : 0;
  std::string line = "\r" + label_ + " ";
  if (total != 0) {
    constexpr int kWidth = 24;
    const uint64_t shown = done > total ? total : done;
    // 512 of 2048 fills 512 * 24 / 2048 = 6 of the 24 cells and shows 25%. shown is capped at
    // total, so the count of dots cannot go below zero.
    const int filled = static_cast<int>(shown * kWidth / total);
    line += '[';
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(kWidth - filled), '.');
    char percent[16];
    std::snprintf(percent, sizeof percent, "] %3d%%  ", static_cast<int>(shown * 100 / total));
    line += percent;
    // The received count includes the protocol's framing, so it may pass the listed size a little.
    line += humanSize(shown) + " of " + humanSize(total);
  } else {
    line += humanSize(done);
  }
  if (rate != 0) line += "  " + humanSize(rate) + "/s";
  line += "\x1b[K";  // clear what a longer earlier line left behind
  // The handler is in place before the line appears, and the flag goes up only once it has been
  // written.
  watchInterrupts();
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  barLineOpen = 1;
  drawn_ = true;
}

void ProgressBar::finish() {
  // The destructor calls this too, so an earlier call by hand must not lead to a second line
  // break.
  if (finished_) return;
  finished_ = true;
  if (enabled_ && drawn_) {
    // Cleared before the line break, so that Ctrl-C from here on does not add another.
    barLineOpen = 0;
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
}

}  // namespace kvomail
