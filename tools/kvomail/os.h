#pragma once
// What the tool needs of the operating system: files, directories, locks, the user's folders, the
// console and child commands. os_posix*.cpp and os_windows*.cpp are its two forms (CMake builds one);
// every other file of the tool stays free of OS calls. A failure sets errno; the Windows form maps
// its system errors onto the errno names that callers test (ENOENT, EEXIST, EWOULDBLOCK, ...).
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kvomail::os {

// Whether this build runs on Windows, for the few rules that differ (file names, messages).
#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// An open file, closed when it goes. Paths are UTF-8.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool isOpen() const { return handle_ != kNone; }
  // Reading. Unless wait, a FIFO or device opens without blocking (and is then not regular).
  bool openToRead(const std::string& path, bool wait = false);
  // A new file that must not exist yet, for writing.
  bool createNew(const std::string& path, unsigned mode);
  // Reading and appending, created when missing (an mbox).
  bool openToAppend(const std::string& path, unsigned mode);
  // Reading and writing, created when missing (a lock file).
  bool openOrCreate(const std::string& path, unsigned mode);
  // Standard input, not closed by this object.
  void useStandardInput();

  // got is 0 at the end of the file.
  bool read(char* buffer, size_t size, size_t& got);
  bool writeAll(std::string_view bytes);
  bool sync();
  bool isRegular() const;
  bool size(uint64_t& out) const;
  // Cuts the file back to length (and syncs it).
  bool truncate(uint64_t length);
  // A POSIX mode; Windows files keep the access rules of their folder.
  bool setMode(unsigned mode);
  // A write lock that other mail programs honour, waited for.
  bool lockForWriting();
  // An exclusive lock, or false with EWOULDBLOCK when another process holds it.
  bool tryLock();
  // Closes, reporting a failure of the last writes.
  bool close();

  // Whether the open file may hold settings (secret false) or a secret: it belongs to the user,
  // nobody else may change it, and nobody else may read it when it holds a secret. error says why
  // not, naming path.
  bool isPrivateEnough(const std::string& path, bool secret, std::string& error) const;

 private:
  friend bool createTemporaryBeside(const std::string& path, unsigned mode, File& file, std::string& name);
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;
  bool owned_ = true;
#ifdef _WIN32
  bool append_ = false;  // every write goes at the end, wherever others have taken it (O_APPEND)
#endif
};

// A new file beside path, named path + a unique suffix, open for writing; name receives its name.
bool createTemporaryBeside(const std::string& path, unsigned mode, File& file, std::string& name);

#ifdef _WIN32
// The rule of isPrivateEnough on Windows, applied to an owner SID and a DACL (PSID, PACL), split
// out for tests.
bool accessRulesArePrivate(void* owner, void* dacl, const std::string& path, bool secret, std::string& error);
#endif

// '/' everywhere, and '\' on Windows.
bool isSeparator(char c);
// Where the first name of path starts: 1 for "/x", 3 for "C:\x" and so on; 0 when relative.
size_t rootLength(std::string_view path);

// Whether anything (a dangling symbolic link too) has this name.
bool exists(const std::string& path);
bool isDirectory(const std::string& path);
bool fileSize(const std::string& path, uint64_t& size);
// False with EEXIST when the name is taken.
bool makeDirectory(const std::string& path, unsigned mode);
bool listDirectory(const std::string& path, std::vector<std::string>& names);
bool removeFile(const std::string& path);
// Moves from onto to, replacing to.
bool replaceFile(const std::string& from, const std::string& to);
// Moves from to to, never replacing a file that has that name (EEXIST).
bool moveWithoutReplacing(const std::string& from, const std::string& to);
// Makes the names inside dir durable (a rename or a new file).
bool syncDirectory(const std::string& dir);

// The configuration file's default place ("" when the system names none).
std::string defaultConfigPath();
// The folder for the tool's state files ("" when the system names none).
std::string stateDirectory();
// The netrc file (NETRC, else the home folder's), or "".
std::string netrcPath();

std::string hostName();
long processId();
void realTime(int64_t& seconds, int64_t& microseconds);
std::tm utcParts(std::time_t when);

bool stdinIsTerminal();
bool stdoutIsTerminal();
bool stderrIsTerminal();
// Writes to standard error directly, safe inside an interrupt handler.
void writeToStderr(std::string_view text);
// Not optimised away.
void wipeBytes(void* block, size_t size);

// Binary standard streams, UTF-8 console output; called once at the start of main.
void prepareConsole();
// Runs handler on Ctrl-C (or a termination request) before the process ends as it would have.
void onInterrupt(void (*handler)());

enum class PromptResult { Ok, NoConsole, NotEnded };
// Shows prompt on the terminal and reads one line without echo into buffer.
PromptResult readWithoutEcho(const std::string& prompt, char* buffer, size_t capacity, size_t& length);

// Runs command with the system's shell (sh -c, cmd /c) and collects at most limit bytes of its
// standard output. status: its exit status, or -1 when it did not exit normally. False with error
// set when it could not be run.
bool runForOutput(const std::string& command, size_t limit, std::string& output, int& status,
                  std::string& error);

}  // namespace kvomail::os
