#pragma once
// What the tool prints: error lines, terminal tests, JSON text and progress bars.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvomail {

constexpr int kExitOk = 0;
constexpr int kExitMailError = 1;
constexpr int kExitUsage = 2;

bool stdoutIsTerminal();
bool stderrIsTerminal();

// what is "COMMAND: WHAT", e.g. "send: connecting to smtp.example.org:587".
// "kvomail COMMAND: WHAT: TEXT (EMAIL_ERR_X -n)": TEXT is detail (the session's own account of the
// failure) or else the words for the code.
std::string mailErrorLine(std::string_view what, int32_t code, std::string_view detail = {});
// That line, then "  server said: REPLY" when the server replied. Returns kExitMailError.
int reportMailError(std::string_view what, int32_t code, std::string_view serverReply = {},
                    std::string_view detail = {});
// The OS's words for err, in lower case: "no such file or directory".
std::string systemText(int err);
// "kvomail COMMAND: WHAT: no such file or directory". Returns kExitMailError.
int reportSystemError(std::string_view what, int err);
// "kvomail COMMAND: WHAT". Returns kExitMailError.
int reportFailure(std::string_view what);
// "kvomail COMMAND: MESSAGE" and a pointer to --help. Returns kExitUsage.
int reportUsage(std::string_view command, std::string_view message);

// CR LF and lone CR become LF, for printing on a Unix terminal or pipe.
std::string toUnixLines(std::string_view text);

// Text from a message or a server as the tool prints it, on a terminal or
// not: line ends made Unix ones, and every control character that could drive
// a terminal shown escaped instead: C0 but TAB and LF, and DEL as \x1b and the
// like; U+0080 to U+009F as \u009b; a lone byte 0x80 to 0x9F outside UTF-8
// as \x9b. Every other byte stays. All printed message text passes here.
std::string displayText(std::string_view text);
// "1.5 KiB" and the like.
std::string humanSize(uint64_t bytes);

// A JSON string literal. Valid UTF-8 is kept; any other byte is taken as Latin-1, so that text in an
// undeclared 8-bit charset still gives valid JSON instead of being dropped.
std::string jsonString(std::string_view bytes);

// Pretty-printed JSON built in order; commas and indentation are handled here.
class JsonWriter {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);
  void string(std::string_view value);
  void number(uint64_t value);
  void null();
  void boolean(bool value);
  // key + string / number in one call
  void field(std::string_view name, std::string_view value);
  void field(std::string_view name, uint64_t value);
  const std::string& text() const { return out_; }

 private:
  void beforeValue();
  void newline();
  void openNested(char bracket);   // an object or array, after any comma it needs
  void closeNested(char bracket);  // on its own line when it has items
  std::string out_;
  std::vector<bool> hasItems_;
  bool afterKey_ = false;
};

// A one-line bar on standard error, drawn only when standard error is a terminal.
class ProgressBar {
 public:
  explicit ProgressBar(std::string label);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // total 0 means unknown: the bar then shows bytes and rate only.
  void update(uint64_t done, uint64_t total);
  // Ends the line (once); later updates are ignored.
  void finish();
  bool enabled() const { return enabled_; }

 private:
  void draw(uint64_t done, uint64_t total);
  std::string label_;
  bool enabled_;
  bool drawn_ = false;
  bool finished_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace kvomail
