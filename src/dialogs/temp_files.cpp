/*
 * Hands out files in one directory shared by the dialogs of the process. Leases count the users
 * and the last one to go removes the directory, while the TempNames builders feed
 * makeUniqueTempFile, which tries names until one is free.
 */
#include "dialogs/temp_files.h"

#include "compose/attachment_file.h"
#include "platform/file_io.h"
#include "platform/private_files.h"

namespace kvo::dialogs {

namespace {

// Process-wide: every dialog of the process shares one directory.
int32_t leaseCount = 0;
std::optional<std::string> leasedDirectory;

// A zero byte is replaced too, because the path is passed on as a C string and would end there.
std::string safeName(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  if (name.empty() || name == "." || name == "..") name.insert(0, "_");
  return name;
}

}  // namespace

TempDirectoryLease::TempDirectoryLease() { ++leaseCount; }

TempDirectoryLease::~TempDirectoryLease() {
  if (--leaseCount > 0 || !leasedDirectory) return;
  // Files a row could not delete keep the directory; it is left as it is.
  platform::removeDirectory(leasedDirectory->c_str());
  leasedDirectory.reset();
}

// The directory is checked on each call, so one deleted in the meantime is replaced by a new one.
// After a failed attempt nothing is stored, and the next call tries again.
std::optional<std::string> TempDirectoryLease::directory() {
  if (leasedDirectory && platform::directoryExists(leasedDirectory->c_str())) return leasedDirectory;
  leasedDirectory = platform::makePrivateDirectory(platform::temporaryDirectory(), "kvoemail-");
  return leasedDirectory;
}

// Splits at the last dot: "a.tar.gz" gives "a.tar" and ".gz", and ".profile" gives an empty base,
// so its next candidate is "1.profile".
NameParts splitName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {std::string(name), {}};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

TempNames namesFor(std::string_view name) {
  NameParts parts = splitName(name);
  return {std::string(name), std::move(parts.base), std::move(parts.extension), 1};
}

// The first name already carries number 1, so counting starts at 2; starting at 1 would try
// ATT1.ATT twice.
TempNames attachmentNames() { return {"ATT1.ATT", "ATT", ".ATT", 2}; }

TempNames messageNames() { return {"Msg.tmp", "Msg", ".tmp", 1}; }

std::optional<std::string> makeUniqueTempFile(const std::string& directory, const TempNames& names,
                                              std::string_view data) {
  const std::string prefix = directory + '/';
  std::string candidate = prefix + safeName(names.first);
  for (int32_t n = names.firstNumber;; ++n) {
    const platform::FileResult made = platform::createPrivateFile(candidate.c_str(), data);
    if (made == platform::FileResult::Ok) return candidate;
    // The limit is tested before the loop adds one, as going past INT32_MAX would be signed
    // overflow.
    if (made != platform::FileResult::Exists || n == INT32_MAX) return std::nullopt;
    candidate = prefix + safeName(names.base + std::to_string(n) + names.extension);
  }
}

std::string fileTitleOf(std::string_view path) { return fileNameOf(path); }

}  // namespace kvo::dialogs
