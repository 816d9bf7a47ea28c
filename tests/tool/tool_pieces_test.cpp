// The tool's file formats and text rules, apart from the command line: the configuration file,
// ~/.netrc, the fetch state, mboxrd entries, Maildir names, dates, HTML rendering, Bcc removal;
// and the promises of its OS layer that the mail stores rely on.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "account_config.h"
#include "fetch_state.h"
#include "file_sync.h"
#include "html_text.h"
#include "mail_date.h"
#include "maildir.h"
#include "mbox.h"
#include "names.h"
#include "netrc.h"
#include "os.h"
#include "private_file.h"
#include "ready_message.h"

namespace kvomail {
namespace {

// Checks the tool's helpers one at a time, mostly by passing strings in and comparing the returned
// text or the start of an error message, so a table row is a complete example of the rule it
// tests. Helpers that touch the disk run in a fixture that gives each test a fresh folder and
// removes it afterwards. The Windows permission check works on access lists built in memory, so it
// needs no real file. Expectations that differ by platform branch on os::kWindows or are compiled
// for Windows alone.
TEST(ConfigFile, SectionsInheritDefaultsAndValuesKeepTheirSpaces) {
  const std::string text =
      "# mail\n"
      "defaults\n"
      "  server mail.example.org\n"
      "port 587\n"
      "passwordeval pass show mail\n"
      "\n"
      "account work\n"
      "user ann\n"
      "from Ann Example <ann@example.org>\n"
      "account home\n"
      "server  pop.example.net \n"
      "password two words\n";
  ConfigFile config;
  std::string error;
  ASSERT_TRUE(parseConfig(text, "cfg", config, error)) << error;
  Account work;
  // An empty name asks for the default account, and a named one is looked up exactly. Both calls
  // start from the "defaults" block, so work gets its server from there while home overrides it.
  ASSERT_TRUE(selectAccount(config, "", work, error)) << error;  // no "default": the first
  EXPECT_EQ(work.name, "work");
  EXPECT_EQ(work.get("server"), "mail.example.org");
  EXPECT_EQ(work.get("from"), "Ann Example <ann@example.org>");
  EXPECT_EQ(work.get("passwordeval"), "pass show mail");
  Account home;
  ASSERT_TRUE(selectAccount(config, "home", home, error)) << error;
  // The blanks around the value are dropped, but the one inside "two words" below is kept:
  // trimming works on the ends of the rest of the line, not word by word.
  EXPECT_EQ(home.get("server"), "pop.example.net");
  EXPECT_EQ(home.get("password"), "two words");
  EXPECT_FALSE(home.has("passwordeval"));  // its own password source replaces the inherited one
  EXPECT_EQ(home.get("port"), "587");
  EXPECT_FALSE(selectAccount(config, "nope", home, error));
  EXPECT_NE(error.find("no account 'nope'"), std::string::npos) << error;
  // A password written in the file makes the whole file secret, while passwordfile holds just a
  // path. The answer decides which kind of file the permission rules have to treat as secret.
  EXPECT_TRUE(configHoldsSecret(text));
  EXPECT_FALSE(configHoldsSecret("account a\nserver x\npasswordfile /p\n"));

  // An account called "default" wins over the first one when no name is given, even though it
  // comes second here.
  ConfigFile named;
  ASSERT_TRUE(parseConfig("account first\nserver a\naccount default\nserver b\n", "c", named, error));
  ASSERT_TRUE(selectAccount(named, "", home, error));
  EXPECT_EQ(home.name, "default");
}

TEST(ConfigFile, MistakesNameTheLine) {
  // The messages are prefixes: source name, line number, then the start of the text. Line numbers
  // count from 1, and a clash is reported at the later line, as in c:3 for the second password
  // source.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"server x\n", "c:1: 'server' outside of"},
      {"account a\nsevrer x\n", "c:2: unknown key 'sevrer'"},
      {"account a\nuser\n", "c:2: 'user' needs a value"},
      {"account a\npassword x\npasswordfile y\n", "c:3: give only one of"},
      {"account a\naccount a\n", "c:2: account 'a' is defined twice"},
      {"account\n", "c:1: an account needs a name"},
      {"account a/b\n", "c:1: an account needs a name"},
      {"account a\nuser u\nuser v\n", "c:3: 'user' given twice"},
  };
  for (const auto& c : cases) {
    ConfigFile config;
    std::string error;
    EXPECT_FALSE(parseConfig(c.text, "c", config, error)) << c.text;
    // rfind with position 0 can match at the start alone, so this asserts that the error begins
    // with the message. A plain find would also accept the text further in.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
}

// The third argument, 1000, is the current user. Write permission for group or others (0620, 0602)
// is refused even without a secret; read permission matters once there is one, so 0644 passes in
// the second row and fails in the third. Mode 0600 does not help a file that belongs to someone
// else, root included.
TEST(PrivateFile, OwnerAndModeRules) {
  const struct {
    unsigned owner, mode;
    bool secret, accepted;
    const char* says;
  } cases[] = {
      {1000, 0600, true, true, ""},
      {1000, 0644, false, true, ""},
      {1000, 0644, true, false, "0644"},
      {1000, 0640, true, false, "0640"},
      {1000, 0620, false, false, "writable"},
      {1000, 0602, false, false, "writable"},
      {0, 0600, true, false, "belongs to user id 0"},
  };
  for (const auto& c : cases) {
    std::string error;
    // On failure the mode is printed in decimal, so 0644 shows up as 420.
    EXPECT_EQ(acceptableOwnerAndMode("/p", c.owner, 1000, c.mode, c.secret, error), c.accepted) << c.mode;
    if (!c.accepted) {
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
      EXPECT_NE(error.find("'/p'"), std::string::npos) << error;
    }
  }
}

TEST(Netrc, MachineLoginAndDefault) {
  // Two entries share a host and differ by login, so the search must go on past bob's to find
  // ann's. The second entry also spans lines and quotes a password with a space. The macdef body
  // runs to the blank line, which puts "machine evil" inside the macro.
  const std::string text =
      "machine mail.example.org login bob password bobpw\n"
      "machine mail.example.org\n  login ann\n  password \"ann pw\"\n"
      "macdef init\ncd /\nmachine evil password no\n\n"
      "default login ann password fallback\n";
  std::string password;
  ASSERT_TRUE(netrcPassword(text, "mail.example.org", "ann", password));
  EXPECT_EQ(password, "ann pw");
  ASSERT_TRUE(netrcPassword(text, "mail.example.org", "bob", password));
  EXPECT_EQ(password, "bobpw");
  ASSERT_TRUE(netrcPassword(text, "other.example.org", "ann", password));
  EXPECT_EQ(password, "fallback");
  // Looking up "evil" may succeed through the default entry and give "fallback". What must not
  // happen is getting "no", which would mean that the macro body was read as an entry.
  EXPECT_FALSE(netrcPassword(text, "evil", "ann", password) && password == "no");
  // The default entry names a login too, so it answers for ann and not for carl.
  EXPECT_FALSE(netrcPassword(text, "other.example.org", "carl", password));
}

TEST(FetchState, RoundTripAndPendingAppend) {
  FetchState state;
  state.seen = {"0001abc", "0002def"};
  // The path has spaces, so the round trip works only if the parser takes the rest of the line as
  // the path instead of splitting it into words.
  state.pending = PendingAppend{1234, "/home/u/mbox with space"};
  FetchState back;
  parseFetchState(fetchStateText(state), back);
  EXPECT_EQ(back.seen, state.seen);
  ASSERT_TRUE(back.pending);
  EXPECT_EQ(back.pending->length, 1234u);
  EXPECT_EQ(back.pending->path, "/home/u/mbox with space");
  // Line ends may be CR LF and blank lines are skipped. A pending record whose length is no number
  // and an id with a space are dropped without losing the good lines around them. back still holds
  // the first parse's values, so this also shows that parsing replaces earlier content.
  parseFetchState("a\r\n\r\n@mbox x y\nb c\nd\n", back);
  EXPECT_EQ(back.seen, (std::set<std::string>{"a", "d"}));
  EXPECT_FALSE(back.pending);
}

// One more '>' goes before a line that is "From " after any number of '>', so a reader can undo it
// by removing one. "Fromage" and " From" do not qualify. A missing final newline is added before
// the blank line that ends the entry, and time 0 must print as UTC whatever the machine's zone.
TEST(Mboxrd, FromLinesAreQuotedAndTheEntryEnds) {
  const std::string entry =
      mboxrdEntry("Subject: x\n\nFrom me\n>From you\n>>From them\nFromage\n From\nend", "ann@example.org", 0);
  EXPECT_EQ(entry,
            "From ann@example.org Thu Jan  1 00:00:00 1970\n"
            "Subject: x\n\n>From me\n>>From you\n>>>From them\nFromage\n From\nend\n\n");
  // Blanks and line breaks in the sender would break up the separator line, so they become '_'. An
  // empty sender gets the name MAILER-DAEMON.
  EXPECT_EQ(mboxrdEntry("x\n", "a b\nc", 0).substr(0, 12), "From a_b_c T");
  EXPECT_EQ(mboxrdEntry("x\n", "", 0).substr(0, 19), "From MAILER-DAEMON ");
}

TEST(Maildir, NamesCarryTheDigestAndNoSlashOrColon) {
  // The digest depends on both the user and the server's id, so equal ids from two users give
  // different names, and the same pair gives the same name on a later run.
  const std::string digest = uidlDigest("alice", "0001abc");
  EXPECT_EQ(digest.size(), 16u);
  EXPECT_EQ(digest, uidlDigest("alice", "0001abc"));
  EXPECT_NE(digest, uidlDigest("bob", "0001abc"));
  EXPECT_NE(digest, uidlDigest("alice", "0001abd"));
  // A Windows name cannot hold '\\' or ':', and '!' stands for ':' there.
  EXPECT_EQ(maildirName(1766687400, 42, 77, 3, digest, "host/a:b"),
            "1766687400.M42P77Q3_" + digest + (os::kWindows ? ".host!057a!072b" : ".host\\057a\\072b"));
  // Where '!' starts an escape, a '!' in the host has to be escaped itself (octal 041), or the
  // name could not be told from one with a real escape.
  if (os::kWindows) {
    EXPECT_EQ(maildirName(1, 2, 3, 4, digest, "a\\b!c"), "1.M2P3Q4_" + digest + ".a!134b!041c");
  }
}

// A folder of its own for each test, removed after it.
class OsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes running side by side out of each
    // other's folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("kvomail-os-" + std::to_string(os::processId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that was killed may have left a folder of this name behind.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  // The temporary stream closes at the end of the statement, so the text is on file before the
  // next call. Binary mode keeps Windows from turning \n into \r\n, which would break the byte
  // comparisons.
  static void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string.
  static std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_;
};

// Maildir delivery relies on it: a name another deliverer took is an error, never a lost message.
TEST_F(OsFiles, MoveWithoutReplacingLeavesATakenNameAlone) {
  put(path("a"), "first");
  put(path("b"), "second");
  EXPECT_FALSE(os::moveWithoutReplacing(path("a"), path("b")));
  // errno is checked before get() opens files and may overwrite it.
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(get(path("b")), "second");
  EXPECT_EQ(get(path("a")), "first");
  ASSERT_TRUE(os::moveWithoutReplacing(path("a"), path("c")));
  EXPECT_EQ(get(path("c")), "first");
  EXPECT_FALSE(os::exists(path("a")));
}

TEST_F(OsFiles, AtomicReplaceAndTheAppendOfAnMbox) {
  put(path("state"), "old");
  ASSERT_TRUE(replaceFileAtomically(path("state"), "new\n", 0600));
  EXPECT_EQ(get(path("state")), "new\n");
  // The replacement has to leave the folder with the one final name; the mbox below is created
  // after this listing.
  std::vector<std::string> names;
  ASSERT_TRUE(os::listDirectory(dir_.string(), names));
  EXPECT_EQ(names, std::vector<std::string>{"state"});  // no temporary file left behind

  Mbox mbox;
  ASSERT_TRUE(mbox.open(path("mbox")));
  ASSERT_TRUE(mbox.append("From a\n\n"));
  // The length is 8 here, after "From a\n\n". Cutting back to it removes the second entry, and the
  // third must then land at offset 8 instead of at the old end, which would leave a gap of zero
  // bytes.
  uint64_t length = 0;
  ASSERT_TRUE(mbox.length(length));
  ASSERT_TRUE(mbox.append("From b\nlonger\n\n"));
  ASSERT_TRUE(mbox.truncateTo(length));
  ASSERT_TRUE(mbox.append("From c\n\n"));
  // mbox is still open, so its appends have to reach the file without waiting for a close.
  EXPECT_EQ(get(path("mbox")), "From a\n\nFrom c\n\n");
}

// One fetch --new per maildrop at a time: a second holder is told to wait.
TEST_F(OsFiles, AHeldLockIsRefusedToASecondHolder) {
  FetchStateLock first;
  ASSERT_TRUE(first.acquire(path("solo.uidl")));
  // Both holders are in one process, so the lock must belong to the holder. POSIX fcntl record
  // locks would not do, because they never conflict within a process.
  FetchStateLock second;
  EXPECT_FALSE(second.acquire(path("solo.uidl")));
  // This code tells a busy lock from one that could not be opened at all.
  EXPECT_EQ(errno, EWOULDBLOCK);
}

TEST(Os, FoldersOfPaths) {
  // The folder is what stands before the last slash, so a trailing slash is simply cut off. A bare
  // name means the current folder, and the root keeps its slash because an empty path would name
  // nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"mbox", "."},
      {"/mbox", "/"},
      {"/var/mail/u", "/var/mail"},
      {"a/b/", "a/b"},
  };
  for (const auto& [path, dir] : cases) EXPECT_EQ(directoryOf(path), dir) << path;
  if (os::kWindows) {
    EXPECT_EQ(directoryOf("C:\\Mail\\mbox"), "C:\\Mail");
    // The backslash stays after a drive, since "C:" alone means the current folder of that drive.
    EXPECT_EQ(directoryOf("C:\\mbox"), "C:\\");
    EXPECT_EQ(directoryOf("\\\\server\\share\\mbox"), "\\\\server\\share\\");
    EXPECT_EQ(joinPath("C:\\Mail\\", "new"), "C:\\Mail\\new");
  } else {
    EXPECT_EQ(directoryOf("a\\b"), ".");  // a POSIX name may hold '\\'
  }
}

#ifdef _WIN32
// An owner and a DACL as a file may have them: the user's own SID or a well-known one.
class AccessRules {
 public:
  AccessRules() {
    HANDLE token = nullptr;
    DWORD size = 0;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
      ::GetTokenInformation(token, TokenUser, user_, sizeof user_, &size);
      ::CloseHandle(token);
    }
    ::InitializeAcl(acl(), sizeof acl_, ACL_REVISION);
  }
  // The SID lies inside user_, so the pointer is good as long as this object is.
  PSID me() { return reinterpret_cast<TOKEN_USER*>(user_)->User.Sid; }
  PSID wellKnown(WELL_KNOWN_SID_TYPE type) {
    DWORD size = SECURITY_MAX_SID_SIZE;
    // A string of this size keeps its characters on the heap, so pointers handed out earlier
    // survive when the vector grows and moves its strings.
    auto& sid = others_.emplace_back(SECURITY_MAX_SID_SIZE, '\0');
    ::CreateWellKnownSid(type, nullptr, sid.data(), &size);
    return sid.data();
  }
  // The entry gets its own copy of the SID. Calls add to the list and nothing removes from it, so
  // each case needs a new object.
  AccessRules& allow(PSID sid, DWORD rights) {
    EXPECT_TRUE(::AddAccessAllowedAce(acl(), ACL_REVISION, rights, sid));
    return *this;
  }
  PACL acl() { return reinterpret_cast<PACL>(acl_); }

 private:
  alignas(void*) unsigned char user_[256] = {};
  alignas(DWORD) unsigned char acl_[1024] = {};
  std::vector<std::string> others_;
};

// The POSIX rule, read from the owner and the DACL: nobody else may change the file, nor read it
// when it holds a secret; the system and the administrators count as root does on POSIX.
TEST(PrivateFile, AccessRulesOfWindowsFiles) {
  // The rights mix generic bits with file-specific ones because a DACL may hold either:
  // GENERIC_READ and FILE_READ_DATA must both count as reading. WRITE_DAC counts as changing,
  // since its holder can grant itself the rest.
  const struct {
    WELL_KNOWN_SID_TYPE other;  // WinNullSid: none
    DWORD rights;
    bool secret, accepted;
    const char* says;
  } cases[] = {
      {WinNullSid, 0, true, true, ""},
      {WinLocalSystemSid, GENERIC_ALL, true, true, ""},
      {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS, true, true, ""},
      {WinWorldSid, FILE_GENERIC_READ, false, true, ""},
      {WinWorldSid, FILE_GENERIC_READ, true, false, "may read it"},
      {WinBuiltinUsersSid, GENERIC_READ, true, false, "may read it"},
      {WinAuthenticatedUserSid, FILE_READ_DATA, true, false, "may read it"},
      {WinWorldSid, FILE_APPEND_DATA, false, false, "may change it"},
      {WinBuiltinUsersSid, FILE_GENERIC_WRITE, false, false, "may change it"},
      {WinAuthenticatedUserSid, WRITE_DAC, false, false, "may change it"},
  };
  for (const auto& c : cases) {
    AccessRules rules;
    rules.allow(rules.me(), FILE_ALL_ACCESS);
    if (c.other != WinNullSid) rules.allow(rules.wellKnown(c.other), c.rights);
    std::string error;
    EXPECT_EQ(os::accessRulesArePrivate(rules.me(), rules.acl(), "C:\\p", c.secret, error), c.accepted)
        << c.other << " " << c.rights;
    if (!c.accepted) {
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
      EXPECT_NE(error.find("'C:\\p'"), std::string::npos) << error;
    }
  }
  // Someone else's file (the system's too, as root's on POSIX), and a file without a DACL
  // (everyone may do anything).
  AccessRules rules;
  std::string error;
  for (const WELL_KNOWN_SID_TYPE owner : {WinBuiltinUsersSid, WinLocalSystemSid}) {
    EXPECT_FALSE(os::accessRulesArePrivate(rules.wellKnown(owner), rules.acl(), "C:\\p", false, error));
    EXPECT_NE(error.find("not to you"), std::string::npos) << error;
  }
  // Windows can make the Administrators group the owner of what an elevated user creates, so this
  // owner passes even for a secret.
  EXPECT_TRUE(os::accessRulesArePrivate(rules.wellKnown(WinBuiltinAdministratorsSid), rules.acl(), "C:\\p",
                                        true, error))
      << error;
  EXPECT_FALSE(os::accessRulesArePrivate(rules.me(), nullptr, "C:\\p", false, error));
}
#endif

TEST(MailDate, IsoForms) {
  // The offset is kept and not converted to UTC. Weekday and seconds may be missing, comments are
  // skipped, the year 99 means 1999, and zone names such as EST become offsets. Anything
  // unreadable, like month Foo or hour 25, gives an empty string instead of a guess.
  const std::pair<const char*, const char*> cases[] = {
      {"Tue, 15 Dec 2026 09:30:00 +0100", "2026-12-15T09:30:00+01:00"},
      {"15 Dec 2026 9:30 -0530 (a comment)", "2026-12-15T09:30:00-05:30"},
      {"Fri, 1 Jan 99 23:59:59 GMT", "1999-01-01T23:59:59+00:00"},
      {"Mon, 3 Feb 2025 10:00:00 EST", "2025-02-03T10:00:00-05:00"},
      {"yesterday", ""},
      {"Tue, 15 Foo 2026 09:30:00 +0100", ""},
      {"Tue, 15 Dec 2026 25:30:00 +0100", ""},
      {"", ""},
  };
  for (const auto& [date, iso] : cases) EXPECT_EQ(isoDate(date), iso) << date;
}

TEST(HtmlText, TagsEntitiesLinksAndBlocks) {
  // Paragraphs are set apart by a blank line, and the result ends in a single newline. A link's
  // target follows its text in angle brackets unless it only repeats the text, as with mailto:a@b.
  // Unknown or unterminated entities stay as written, and a tag cut off by the end of input is
  // dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"<p>Hello&nbsp;<b>Ben</b>,</p><p>see <a href=\"https://example.org/x?a=1&amp;b=2\">the notes</a>.</p>",
       "Hello\u00a0Ben,\n\nsee the notes <https://example.org/x?a=1&b=2>.\n"},
      {"<html><head><title>t</title><style>p{x}</style></head><body>a<br>b<script>alert(1)</script></body>",
       "a\nb\n"},
      {"<ul><li>one</li><li>two</li></ul>", "* one\n* two\n"},
      {"&lt;tag&gt; &#233; &#x2713; &unknown; &amp", "<tag> \u00e9 \u2713 &unknown; &amp\n"},
      {"<a href=\"mailto:a@b\">a@b</a>", "a@b\n"},
      {"<pre>  two\n    lines</pre>", "  two\n    lines\n"},
      {"x<!-- <p>hidden</p> -->y", "xy\n"},
      {"<p>a\n   b</p>\n\n\n<p>c</p>", "a b\n\nc\n"},
      {"<img src=x alt=\"logo\">", "[logo]\n"},
      {"cut <b", "cut\n"},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(htmlToText(html), text) << html;
}

TEST(ReadyMessage, BccFieldsGoAndNothingElse) {
  // A folded continuation line goes with its Bcc field, but one that belongs to To stays. The name
  // matches in any case and with a blank before the colon, and must match whole, so Bccx survives.
  // The search ends at the blank line, which leaves "Bcc: body" alone.
  const std::pair<const char*, const char*> cases[] = {
      {"To: a\nBcc: b,\n c\nSubject: s\n\nBcc: body\n", "To: a\nSubject: s\n\nBcc: body\n"},
      {"BCC : x\r\nTo: a\r\n\r\nbody", "To: a\r\n\r\nbody"},
      {"Bccx: keep\nTo: a\n", "Bccx: keep\nTo: a\n"},
      {"To: a\n\tcontinued\nbcc: x\n", "To: a\n\tcontinued\n"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(withoutBccFields(in), out) << in;
}

}  // namespace
}  // namespace kvomail
