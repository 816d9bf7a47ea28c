#pragma once
// The dialogs' temporary files: one private directory per process, made on
// first need and removed when the last dialog that used it has ended, and
// free names inside it that never replace an existing file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvo::dialogs {

// Held by every open dialog. The directory lives while any lease does.
class TempDirectoryLease {
 public:
  TempDirectoryLease();
  ~TempDirectoryLease();
  TempDirectoryLease(const TempDirectoryLease&) = delete;
  TempDirectoryLease& operator=(const TempDirectoryLease&) = delete;

  // The directory (without a final slash), made when missing under $TMPDIR or
  // /tmp; none when it cannot be made.
  std::optional<std::string> directory();
};

// A name split as the dialogs number it: "report.pdf" is "report" and ".pdf";
// a name without a dot has an empty extension.
struct NameParts {
  std::string base;
  std::string extension;
};
NameParts splitName(std::string_view name);

// The candidates: first, then base + n + extension for n = firstNumber, ...
struct TempNames {
  std::string first;
  std::string base;
  std::string extension;
  int32_t firstNumber = 1;
};
// A file named name (numbered from 1 when taken).
TempNames namesFor(std::string_view name);
// The view dialog's nameless files: ATT1.ATT, ATT2.ATT, ...
TempNames attachmentNames();
// The compose dialog's message files: Msg.tmp, Msg1.tmp, ...
TempNames messageNames();

// Creates the first free candidate in directory holding data and gives its
// path. The next number is tried only while the candidate exists; any other
// failure ends the search with none. A name can never leave the directory:
// slashes become underscores and "." or ".." gain one in front.
std::optional<std::string> makeUniqueTempFile(const std::string& directory, const TempNames& names,
                                              std::string_view data);

// The last component of a path, as shown to the user (the file title).
std::string fileTitleOf(std::string_view path);

}  // namespace kvo::dialogs
