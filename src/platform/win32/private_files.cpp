/*
 * Creates directories and files whose DACL names only the current user, and checks for and removes
 * directories. Both creating functions build a PrivateSecurity on the stack and pass its
 * attributes to the creating call itself, so the new object never exists with wider access. Paths
 * arrive as narrow text and go through win32::widen, where an empty result counts as failure
 * before any file call is made.
 */
#include "platform/private_files.h"

#include <windows.h>

#include <string>

#include "platform/win32/file_handle.h"
#include "platform/win32/wide_text.h"

namespace kvo::platform {

namespace {

// A directory or file that only the current user (and the system) may open:
// a protected DACL with full access for the owner, nothing inherited.
class PrivateSecurity {
 public:
  // The descriptor pointer is set last, once every step has succeeded, so get() stays null after a
  // partial failure. The ACL must be initialized before addOwner() puts an entry in it. The
  // descriptor keeps a pointer to acl_ rather than a copy, so this object must stay in place while
  // its attributes are in use.
  PrivateSecurity() {
    attributes_.nLength = sizeof attributes_;
    attributes_.bInheritHandle = FALSE;
    attributes_.lpSecurityDescriptor = nullptr;
    if (::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
        ::InitializeAcl(reinterpret_cast<PACL>(acl_), sizeof acl_, ACL_REVISION) && addOwner() &&
        ::SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<PACL>(acl_), FALSE) &&
        ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      attributes_.lpSecurityDescriptor = &descriptor_;
    }
  }
  // Null when the descriptor could not be built: the caller then refuses.
  SECURITY_ATTRIBUTES* get() { return attributes_.lpSecurityDescriptor != nullptr ? &attributes_ : nullptr; }

 private:
  bool addOwner() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    // The fixed buffers are large enough: a SID takes at most 68 bytes, so on 64-bit TOKEN_USER
    // needs up to 16 + 68 = 84 of user_, and the ACL header with one entry 8 + 8 + 68 = 84 of
    // acl_. The inherit flags pass the entry on to whatever is later made inside a private
    // directory.
    const bool ok = ::GetTokenInformation(token, TokenUser, user_, sizeof user_, &size) &&
                    ::AddAccessAllowedAceEx(reinterpret_cast<PACL>(acl_), ACL_REVISION,
                                            OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, GENERIC_ALL,
                                            reinterpret_cast<TOKEN_USER*>(user_)->User.Sid);
    ::CloseHandle(token);
    return ok;
  }

  SECURITY_ATTRIBUTES attributes_{};
  SECURITY_DESCRIPTOR descriptor_{};
  alignas(DWORD) unsigned char acl_[512]{};
  alignas(void*) unsigned char user_[256]{};
};

}  // namespace

std::optional<std::string> makePrivateDirectory(const std::string& parent, std::string_view prefix) {
  PrivateSecurity security;
  if (security.get() == nullptr) return std::nullopt;
  std::string base = parent;
  if (base.empty() || (base.back() != '/' && base.back() != '\\')) base += '\\';
  base.append(prefix);
  // Fresh names until one is free: a name taken by someone else is never used.
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    // The attempt number is part of the value, so a retry within the same clock tick still gets
    // another name. Digits come out lowest first: a value of 37 would give "110000".
    uint64_t value = ::GetTickCount64() * 2654435761u + ::GetCurrentProcessId() * 40503u + attempt * 7919u;
    std::string name = base;
    for (int i = 0; i < 6; ++i, value /= 36) name += kDigits[value % 36];
    const std::wstring wide = win32::widen(name);
    if (wide.empty()) return std::nullopt;
    if (::CreateDirectoryW(wide.c_str(), security.get())) return name;
    // Only a taken name is worth another try; a missing parent or denied access would fail the
    // same way each time.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

bool directoryExists(const char* path) {
  const std::wstring wide = win32::widen(path == nullptr ? std::string_view() : std::string_view(path));
  if (wide.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  // A junction or symbolic link to a directory is not the directory we made.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The system removes only an empty directory, so its files must be deleted first.
bool removeDirectory(const char* path) {
  const std::wstring wide = win32::widen(path == nullptr ? std::string_view() : std::string_view(path));
  return !wide.empty() && ::RemoveDirectoryW(wide.c_str()) != 0;
}

FileResult createPrivateFile(const char* path, std::string_view data) {
  const std::wstring wide = win32::widen(path == nullptr ? std::string_view() : std::string_view(path));
  if (wide.empty()) return FileResult::OpenFailed;
  PrivateSecurity security;
  if (security.get() == nullptr) return FileResult::OpenFailed;
  // CREATE_NEW never opens an existing name, a link included.
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, security.get(), CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Read before any other system call can replace it.
    const DWORD error = ::GetLastError();
    return (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) ? FileResult::Exists
                                                                         : FileResult::OpenFailed;
  }
  bool ok = win32::writeAll(file, data);
  if (!::CloseHandle(file)) ok = false;
  // The file was opened without sharing, so it can be deleted only after the handle is closed. A
  // failed close counts as a failed write too.
  if (!ok) {
    ::DeleteFileW(wide.c_str());
    return FileResult::WriteFailed;
  }
  return FileResult::Ok;
}

}  // namespace kvo::platform
