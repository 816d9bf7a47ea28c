// The tool's OS layer on Windows, its file side: wide-character calls from UTF-8 paths, locks
// through LockFileEx, access rules read from the file's owner and DACL, and the user's folders.
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os.h"
#include "os_windows_text.h"

namespace kvomail::os {

using win::narrow;
using win::widen;

namespace {

HANDLE handleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The errno name of the last system error, which is what the callers test and show.
int errnoOf(DWORD error) {
  // Several system errors share one errno, and whatever is not listed becomes EIO.
  // createTemporaryBeside relies on EEXIST, and tryLock on EWOULDBLOCK.
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING:
      return EWOULDBLOCK;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
      return EPIPE;
    default:
      return EIO;
  }
}

// Returns false in every case, so that callers can write "call != 0 || failed()". It has to run
// before another system call replaces the last error.
bool failed() {
  errno = errnoOf(::GetLastError());
  return false;
}

// A path that cannot be widened (not UTF-8, or empty) names no file.
bool widenPath(const std::string& path, std::wstring& wide) {
  wide = widen(path);
  if (!wide.empty()) return true;
  errno = ENOENT;
  return false;
}

// READ_CONTROL is added to every open because isPrivateEnough later reads the owner and the DACL
// through this same handle. The caller's handle is written only on success; on failure errno is
// set.
bool openWith(intptr_t& handle, const std::string& path, DWORD access, DWORD disposition) {
  std::wstring wide;
  if (!widenPath(path, wide)) return false;
  // Others may read and even rename while we hold it, as on POSIX; our own locks keep writers apart.
  const HANDLE file = ::CreateFileW(wide.c_str(), access | READ_CONTROL,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return failed();
  handle = reinterpret_cast<intptr_t>(file);
  return true;
}

// The home folder's own environment names, and a Windows shell folder.
std::string environmentPath(const wchar_t* name) {
  wchar_t buffer[MAX_PATH * 2] = {};
  const DWORD got = ::GetEnvironmentVariableW(name, buffer, MAX_PATH * 2);
  // On success the count leaves out the terminator. For a value that does not fit it is the size
  // needed, so a count at or above the buffer's size means nothing usable was stored, and the
  // result is empty.
  return got == 0 || got >= MAX_PATH * 2 ? std::string() : narrow(std::wstring_view(buffer, got));
}

std::string knownFolder(REFKNOWNFOLDERID id, const wchar_t* variable) {
  PWSTR path = nullptr;
  std::string folder;
  // The shell allocates the path, and it is released below whether or not the call worked. If the
  // shell gives no folder, the environment variable is tried instead.
  if (::SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK && path != nullptr) folder = narrow(path);
  ::CoTaskMemFree(path);
  return folder.empty() ? environmentPath(variable) : folder;
}

}  // namespace

// A borrowed standard handle stays open, since close() ends only handles that the object owns.
File::~File() { close(); }

bool File::openToRead(const std::string& path, bool /*wait*/) {
  return openWith(handle_, path, GENERIC_READ, OPEN_EXISTING);
}

bool File::createNew(const std::string& path, unsigned /*mode*/) {
  // CREATE_NEW makes the test for an existing name and the creation one step: a taken name fails
  // with EEXIST. createTemporaryBeside depends on that to move on to another name.
  return openWith(handle_, path, GENERIC_WRITE, CREATE_NEW);
}

bool File::openToAppend(const std::string& path, unsigned /*mode*/) {
  // The file is not opened in an append mode of the system's; this flag makes writeAll move to the
  // end before it writes.
  append_ = true;
  return openWith(handle_, path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
}

bool File::openOrCreate(const std::string& path, unsigned /*mode*/) {
  return openWith(handle_, path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
}

void File::useStandardInput() {
  // Whatever was open is closed first, and that must come before owned_ is cleared, or an owned
  // handle would be dropped without being closed.
  close();
  handle_ = reinterpret_cast<intptr_t>(::GetStdHandle(STD_INPUT_HANDLE));
  owned_ = false;
}

bool File::read(char* buffer, size_t size, size_t& got) {
  DWORD n = 0;
  // ReadFile counts in a DWORD, so one call asks for at most 1 GiB. Callers must expect fewer
  // bytes than they asked for; got == 0 with true is the end of the input.
  const DWORD piece = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
  if (!::ReadFile(handleOf(handle_), buffer, piece, &n, nullptr)) {
    // The writer of a pipe went away: that is its end.
    if (::GetLastError() == ERROR_BROKEN_PIPE) {
      got = 0;
      return true;
    }
    return failed();
  }
  got = n;
  return true;
}

bool File::writeAll(std::string_view bytes) {
  LARGE_INTEGER end{};
  // An offset of zero from FILE_END is the current end, which another process may have moved since
  // the last write. The move is made once per call, so a writer that shares the file should hold
  // the lock throughout.
  if (append_ && !::SetFilePointerEx(handleOf(handle_), end, nullptr, FILE_END)) return failed();
  while (!bytes.empty()) {
    const DWORD piece = bytes.size() > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(bytes.size());
    DWORD put = 0;
    if (!::WriteFile(handleOf(handle_), bytes.data(), piece, &put, nullptr)) return failed();
    // A write that reports success but takes no bytes would keep this loop running forever, so it
    // counts as an I/O error.
    if (put == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(put);
  }
  return true;
}

bool File::sync() { return ::FlushFileBuffers(handleOf(handle_)) != 0 || failed(); }

// Pipes and consoles have other types, so redirected input can be told from a file on disk.
bool File::isRegular() const { return ::GetFileType(handleOf(handle_)) == FILE_TYPE_DISK; }

bool File::size(uint64_t& out) const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handleOf(handle_), &size)) return failed();
  out = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool File::truncate(uint64_t length) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(length);
  // SetEndOfFile cuts or extends the file at the current position, so the move has to come first.
  // The position stays at length afterwards, and success means that the new size was flushed too.
  return (::SetFilePointerEx(handleOf(handle_), at, nullptr, FILE_BEGIN) &&
          ::SetEndOfFile(handleOf(handle_)) && sync()) ||
         failed();
}

// POSIX mode bits are not applied here. Success is reported so that shared code can go on; who has
// access is judged from the DACL in isPrivateEnough.
bool File::setMode(unsigned /*mode*/) { return true; }

bool File::lockForWriting() {
  // The range starts at offset 0 and has the greatest length that can be given, so bytes appended
  // later are covered as well. This call waits until the lock is free.
  OVERLAPPED from{};
  return ::LockFileEx(handleOf(handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from) != 0 ||
         failed();
}

bool File::tryLock() {
  OVERLAPPED from{};
  if (::LockFileEx(handleOf(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &from))
    return true;
  failed();
  // A refused lock can also be reported as access denied; callers get the one errno that means
  // "someone else holds it".
  if (errno == EACCES) errno = EWOULDBLOCK;
  return false;
}

bool File::close() {
  if (handle_ == kNone) return true;
  // Our state is reset even when CloseHandle fails, so a second close() does nothing and returns
  // true. Nothing between the call and failed() may touch the last error.
  const bool closed = !owned_ || ::CloseHandle(handleOf(handle_)) != 0;
  handle_ = kNone;
  owned_ = true;
  append_ = false;
  return closed || failed();
}

namespace {

// The SIDs whose access counts as the user's own or the system's: like root on POSIX, the system
// and the administrators can read anything anyway.
bool isTrusted(PSID sid, PSID me) {
  if (::EqualSid(sid, me)) return true;
  for (const WELL_KNOWN_SID_TYPE type :
       {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerSid}) {
    // The creator-owner SID is a placeholder that the system replaces with the real owner when an
    // entry is inherited, so it stands for no other account.
    if (::IsWellKnownSid(sid, type)) return true;
  }
  return false;
}

// More than writing data counts as changing the file: WRITE_DAC and WRITE_OWNER let an account
// grant itself the rest, and DELETE lets it remove the file so that another can take its place.
constexpr DWORD kWriteRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;
constexpr DWORD kReadRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;

// Holds the SID of the user this process runs as. The SID that user() returns points into user_,
// so it is valid only as long as the object lives, and it is null when the token could not be
// read.
class Token {
 public:
  Token() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    ok_ = ::GetTokenInformation(token, TokenUser, user_, sizeof user_, &size) != 0;
    ::CloseHandle(token);
  }
  PSID user() const { return ok_ ? reinterpret_cast<const TOKEN_USER*>(user_)->User.Sid : nullptr; }

 private:
  // Filled as a TOKEN_USER with the SID behind it, hence the pointer alignment. A SID takes at
  // most 68 bytes, so 256 leaves plenty of room.
  alignas(void*) unsigned char user_[256]{};
  bool ok_ = false;
};

// "Everyone", "DOMAIN\\user", or the SID itself when it names no account.
std::string sidText(PSID sid) {
  wchar_t name[256] = {};
  wchar_t domain[256] = {};
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use{};
  // An account that was deleted or cannot be looked up has no name; its SID in text form still
  // lets the user find the entry in the access rules.
  if (::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use) && name[0] != L'\0') {
    const std::string account = narrow(name);
    return domain[0] == L'\0' ? account : narrow(domain) + "\\" + account;
  }
  LPSTR text = nullptr;
  std::string shown = ::ConvertSidToStringSidA(sid, &text) ? text : "an unknown account";
  ::LocalFree(text);
  return shown;
}

}  // namespace

bool File::isPrivateEnough(const std::string& path, bool secret, std::string& error) const {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The rules are read from the open handle, not looked up again by path, so they belong to the
  // very file that will be used. The path serves only the messages.
  if (::GetSecurityInfo(handleOf(handle_), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                        nullptr, &descriptor) != ERROR_SUCCESS) {
    error = "'" + path + "': its owner and access rules cannot be read; refusing to use it";
    return false;
  }
  // owner and dacl point into descriptor, so it may be freed only after this check.
  const bool ok = accessRulesArePrivate(owner, dacl, path, secret, error);
  ::LocalFree(descriptor);
  return ok;
}

bool accessRulesArePrivate(void* ownerSid, void* daclAcl, const std::string& path, bool secret,
                           std::string& error) {
  const auto owner = static_cast<PSID>(ownerSid);
  const auto dacl = static_cast<PACL>(daclAcl);
  // The owner is checked first, then the allow entries one by one; the first failure sets error
  // and ends the check. If the user's SID cannot be read, the file is refused.
  const Token token;
  bool ok = true;
  // Files made by an elevated administrator belong to the administrators.
  if (token.user() == nullptr || owner == nullptr ||
      !(::EqualSid(owner, token.user()) || ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid))) {
    error = "'" + path + "' belongs to " + (owner == nullptr ? std::string("nobody") : sidText(owner)) +
            ", not to you; refusing to use it";
    ok = false;
  } else if (dacl == nullptr) {
    // No DACL at all gives everyone every right.
    error = "'" + path + "' has no access rules, so everyone may change it; refusing to use it";
    ok = false;
  }
  // ok is already false when dacl is null, so testing it first keeps AceCount from being read
  // through a null pointer.
  for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(dacl, i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // Inherit-only entries apply to children, not to this object. Deny entries are passed over, so
    // an allow entry counts even where a deny entry would cancel it: the check errs on the strict
    // side.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    // The SID has a variable length and lies in place at the end of the entry; SidStart is just
    // its first DWORD.
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (isTrusted(sid, token.user())) continue;
    // An entry that lets Everyone read but not write passes for an ordinary file and is refused
    // for a secret one. Write access is refused in both cases.
    if ((allowed->Mask & kWriteRights) != 0) {
      error = "access rules for '" + path + "' are too open: " + sidText(sid) +
              " may change it; it must be writable by you only";
      ok = false;
    } else if (secret && (allowed->Mask & kReadRights) != 0) {
      error = "access rules for '" + path + "' are too open: " + sidText(sid) +
              " may read it; a file holding a password must be readable by you only";
      ok = false;
    }
  }
  return ok;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Counts the characters that belong to the root: "C:\dir" gives 3, "C:dir" 2, "\\server\share\dir"
// 15, "\dir" 1 and "dir" 0. A share with nothing after it is root as a whole.
size_t rootLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    // \\server\share\ : the share is the root.
    size_t at = path.find_first_of("/\\", 2);
    if (at == std::string_view::npos) return path.size();
    at = path.find_first_of("/\\", at + 1);
    return at == std::string_view::npos ? path.size() : at + 1;
  }
  return !path.empty() && isSeparator(path[0]) ? 1 : 0;
}

namespace {

bool attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  std::wstring wide;
  if (!widenPath(path, wide)) return false;
  // On failure errno tells a missing name (ENOENT) from one that could not be examined, which the
  // plain false of exists() does not.
  return ::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) != 0 || failed();
}

}  // namespace

bool exists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return attributes(path, data);
}

bool isDirectory(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool fileSize(const std::string& path, uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!attributes(path, data)) return false;
  // The size comes in two halves of 32 bits; widening before the shift keeps the upper one. High 1
  // and low 5 give 4294967301.
  size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool makeDirectory(const std::string& path, unsigned /*mode*/) {
  std::wstring wide;
  if (!widenPath(path, wide)) return false;
  return ::CreateDirectoryW(wide.c_str(), nullptr) != 0 || failed();
}

bool listDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::wstring wide;
  if (!widenPath(path + "\\*", wide)) return false;
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(wide.c_str(), &found);
  // "File not found" means that the folder is there but nothing matched, as in an empty drive root
  // that has no "." entry: success with no names. A missing folder is reported as a missing path
  // and fails.
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND || failed();
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return true;
}

bool removeFile(const std::string& path) {
  std::wstring wide;
  if (!widenPath(path, wide)) return false;
  return ::DeleteFileW(wide.c_str()) != 0 || failed();
}

bool replaceFile(const std::string& from, const std::string& to) {
  std::wstring source, target;
  if (!widenPath(from, source) || !widenPath(to, target)) return false;
  // Write-through makes the call return only once the move is on disk. Copying is not allowed, so
  // a move to another volume fails; temporary files are therefore made beside their target.
  return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
             0 ||
         failed();
}

bool moveWithoutReplacing(const std::string& from, const std::string& to) {
  std::wstring source, target;
  if (!widenPath(from, source) || !widenPath(to, target)) return false;
  // Without MOVEFILE_REPLACE_EXISTING a taken name is ERROR_ALREADY_EXISTS, never a lost message.
  return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0 || failed();
}

// NTFS keeps its names in its journal, and the moves above are write-through: nothing to do.
bool syncDirectory(const std::string& /*dir*/) { return true; }

bool createTemporaryBeside(const std::string& path, unsigned mode, File& file, std::string& name) {
  static unsigned counter = 0;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    char suffix[64];
    // Process, clock and counter together make a clash unlikely; the counter alone separates two
    // names made within one tick. For "config", process 6700, tick 4168461 and the first call, the
    // name is "config.tmp-1a2c-3f9b0d-1".
    std::snprintf(suffix, sizeof suffix, ".tmp-%lx-%llx-%u", ::GetCurrentProcessId(),
                  static_cast<unsigned long long>(now.QuadPart), ++counter);
    name = path + suffix;
    if (file.createNew(name, mode)) return true;
    // Only a taken name is worth another try; a missing folder or denied access would fail the
    // same way each time. After 100 clashes errno is still EEXIST.
    if (errno != EEXIST) return false;
  }
  return false;
}

namespace {

// An XDG folder set by the user overrides the shell folder, as for other ported tools.
std::string xdgFolder(const wchar_t* variable) {
  std::string folder = environmentPath(variable);
  // A value without a root, such as "conf", would depend on the current folder, so it is treated
  // as not set.
  return rootLength(folder) > 0 ? folder : std::string();
}

}  // namespace

std::string defaultConfigPath() {
  std::string base = xdgFolder(L"XDG_CONFIG_HOME");
  if (base.empty()) base = knownFolder(FOLDERID_RoamingAppData, L"APPDATA");
  // Empty means that no folder could be found; callers must test for it before they use the path.
  return base.empty() ? base : base + "\\kvomail\\config";
}

std::string stateDirectory() {
  // An XDG state folder is set apart from the configuration already, so no further "state" level
  // is added as it is below.
  if (std::string xdg = xdgFolder(L"XDG_STATE_HOME"); !xdg.empty()) return xdg + "\\kvomail";
  // State is of this machine's runs: the local, not the roaming, folder.
  const std::string base = knownFolder(FOLDERID_LocalAppData, L"LOCALAPPDATA");
  return base.empty() ? base : base + "\\kvomail\\state";
}

std::string netrcPath() {
  // NETRC names the file itself, not a folder, so it is used just as it stands.
  if (std::string named = environmentPath(L"NETRC"); !named.empty()) return named;
  // _netrc in the profile folder, where Windows programs look for it.
  const std::string home = knownFolder(FOLDERID_Profile, L"USERPROFILE");
  return home.empty() ? home : home + "\\_netrc";
}

}  // namespace kvomail::os
