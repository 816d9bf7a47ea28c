// The reply shapes: when a reply is whole, fed as it arrives in any pieces,
// and the command table that gives every command its shape.
#include "transport/reply_shape.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "transport/mail_command.h"

namespace kvo {
namespace {

// One row serves both the whole-text test and the split tests. For an incomplete reply the end is
// written as 0 and is not compared.
struct ShapeCase {
  const char* label;
  ReplyShape shape;
  std::string text;  // one reply, possibly followed by bytes that are not part of it
  ReplyProgress outcome;
  size_t end;  // where the reply ends (for complete and malformed ones)
};

// In the SMTP shapes a "-" after the code means that more lines follow, and a bare code ends the
// reply like a code with a space. The two differ on a line without a code: SmtpReply calls it
// malformed, SmtpRawReply takes it as the last line. Both POP3 shapes with several lines run to
// the "." line if the status is positive, but end at the status line if it is negative.
const std::vector<ShapeCase>& shapeCases() {
  // End positions count the CR LF. The EHLO reply has lines of 15, 15 and 10 bytes, so it ends at
  // 40. A malformed reply ends after the offending line: "250-a" and "no code" take 7 + 9 = 16,
  // and the "250 x" after them is not included.
  static const std::vector<ShapeCase> cases = {
      {"one line", ReplyShape::SmtpReply, "250 OK\r\n", ReplyProgress::Complete, 8},
      {"multi-line EHLO", ReplyShape::SmtpReply, "250-localhost\r\n250-SIZE 1000\r\n250 HELP\r\n",
       ReplyProgress::Complete, 40},
      {"bare code", ReplyShape::SmtpReply, "250\r\n", ReplyProgress::Complete, 5},
      {"bare code ends continuation", ReplyShape::SmtpReply, "250-a\r\n250\r\n", ReplyProgress::Complete, 12},
      {"bytes after the reply", ReplyShape::SmtpReply, "221 bye\r\n250 late\r\n", ReplyProgress::Complete, 9},
      {"continuation only", ReplyShape::SmtpReply, "250-a\r\n250-b\r\n", ReplyProgress::Incomplete, 0},
      {"last line without CR LF", ReplyShape::SmtpReply, "250-a\r\n250 b", ReplyProgress::Incomplete, 0},
      {"short first line", ReplyShape::SmtpReply, "OK\r\n", ReplyProgress::Malformed, 4},
      {"short line, raw command", ReplyShape::SmtpRawReply, "OK\r\n", ReplyProgress::Complete, 4},
      {"raw command, all lines", ReplyShape::SmtpRawReply, "214-help\r\n214 end\r\n", ReplyProgress::Complete,
       19},
      {"status line", ReplyShape::Pop3StatusLine, "+OK 2 320\r\n", ReplyProgress::Complete, 11},
      {"status line, more after it", ReplyShape::Pop3StatusLine, "+OK\r\n1 2\r\n.\r\n",
       ReplyProgress::Complete, 5},
      {"status line, no CR LF yet", ReplyShape::Pop3StatusLine, "+OK 2 320\n", ReplyProgress::Incomplete, 0},
      {"listing", ReplyShape::Pop3MultiLine, "+OK 2 messages\r\n1 120\r\n2 340\r\n.\r\n",
       ReplyProgress::Complete, 33},
      {"empty listing", ReplyShape::Pop3MultiLine, "+OK\r\n.\r\n", ReplyProgress::Complete, 8},
      {"stuffed dot line is no end", ReplyShape::Pop3MultiLine, "+OK\r\n..\r\nx\r\n.\r\n",
       ReplyProgress::Complete, 15},
      {"negative multi-line reply", ReplyShape::Pop3MultiLine, "-ERR no such message\r\n",
       ReplyProgress::Complete, 22},
      {"negative reply, lower case", ReplyShape::Pop3MultiLine, " -err x\r\n", ReplyProgress::Complete, 9},
      {"positive lower case", ReplyShape::Pop3MultiLine, " +ok\r\nline\r\n", ReplyProgress::Incomplete, 0},
      {"end mark without CR LF", ReplyShape::Pop3MultiLine, "+OK\r\nline\r\n.", ReplyProgress::Incomplete, 0},
      {"bytes after the end mark", ReplyShape::Pop3MultiLine, "+OK\r\nx\r\n.\r\n+OK\r\n",
       ReplyProgress::Complete, 11},
      {"text without a code", ReplyShape::SmtpReply, "hello world, no code here\r\n",
       ReplyProgress::Malformed, 27},
      {"no code after continuations", ReplyShape::SmtpReply, "250-a\r\nno code\r\n250 x\r\n",
       ReplyProgress::Malformed, 16},
      {"raw command, text without a code", ReplyShape::SmtpRawReply, "hello world, no code here\r\n",
       ReplyProgress::Complete, 27},
      {"raw command, short line after continuation", ReplyShape::SmtpRawReply, "250-a\r\nok\r\n",
       ReplyProgress::Complete, 11},
      {"listing shape", ReplyShape::Pop3Listing, "+OK 2 messages\r\n1 120\r\n2 340\r\n.\r\n",
       ReplyProgress::Complete, 33},
      {"empty listing shape", ReplyShape::Pop3Listing, "+OK\r\n.\r\n", ReplyProgress::Complete, 8},
      {"negative listing", ReplyShape::Pop3Listing, "-ERR no\r\n1 2\r\n", ReplyProgress::Complete, 9},
      {"listing without end mark", ReplyShape::Pop3Listing, "+OK\r\n1 2\r\n.", ReplyProgress::Incomplete, 0},
  };
  return cases;
}

// Feeds the text as the session receives it: each piece appended, then a scan.
ReplyProgress feed(ReplyScanner& scanner, const std::string& text, const std::vector<size_t>& cuts) {
  ReplyProgress progress = ReplyProgress::Incomplete;
  size_t previous = 0;
  for (size_t cut : cuts) {
    // Skips a cut that brings no new bytes, so each scan sees a longer text than the last.
    if (cut <= previous) continue;
    // The scanner gets the whole text received so far, not just the new piece, so its end position
    // counts from the start of the reply.
    progress = scanner.scan(std::string_view(text).substr(0, cut));
    // A reader stops at the first complete scan; a scan must not complete
    // before the reply's end has arrived.
    if (progress != ReplyProgress::Incomplete) return progress;
    previous = cut;
  }
  // Reached only if no scan gave a final result, so the value here is Incomplete.
  return progress;
}

// What a server can send before the client stops listening: status, code and
// listing lines up to 64 KiB, an SMTP reply up to 1 MiB, a listing up to its
// entry bound; message text as long as it comes.
TEST(ReplyShape, Bounds) {
  // The line bound does not count the CR LF: this length passes with "\r\n" after it, and one more
  // character does not. The code is counted, which is why the longest code line drops four
  // characters to make room for "250 ".
  const std::string longest(ReplyBounds::kLongestLine, 'x');
  const std::string tooLong = longest + "x";
  std::string manyLines;
  // Each line has 4 + 1000 + 2 = 1006 bytes, far below the line bound, so only the bound on the
  // whole reply can stop the scan. All the lines are continuations, as from a server that never
  // finishes.
  while (manyLines.size() <= ReplyBounds::kLongestSmtpReply)
    manyLines += "250-" + std::string(1000, 'y') + "\r\n";
  // Rows without a CR LF show that the bound is applied while a line is still arriving; waiting
  // for its end would let the text grow without limit. The last row shows the exception: a line of
  // message text may be of any length, though the status line before it is still bounded.
  const struct {
    const char* label;
    ReplyShape shape;
    std::string text;
    ReplyProgress outcome;
  } cases[] = {
      {"longest status line", ReplyShape::Pop3StatusLine, longest + "\r\n", ReplyProgress::Complete},
      {"status line too long", ReplyShape::Pop3StatusLine, tooLong + "\r\n", ReplyProgress::Exceeded},
      {"status line too long, no end yet", ReplyShape::Pop3StatusLine, tooLong, ReplyProgress::Exceeded},
      {"longest code line", ReplyShape::SmtpReply, "250 " + longest.substr(4) + "\r\n",
       ReplyProgress::Complete},
      {"code line too long", ReplyShape::SmtpReply, "250-" + longest + "\r\n", ReplyProgress::Exceeded},
      {"endless code line", ReplyShape::SmtpRawReply, "250-" + longest, ReplyProgress::Exceeded},
      {"SMTP reply too long", ReplyShape::SmtpReply, manyLines, ReplyProgress::Exceeded},
      {"multi-line status too long", ReplyShape::Pop3MultiLine, "+OK " + longest, ReplyProgress::Exceeded},
      {"listing line too long", ReplyShape::Pop3Listing, "+OK\r\n1 " + longest + "\r\n.\r\n",
       ReplyProgress::Exceeded},
      {"message text line of 1 MiB", ReplyShape::Pop3MultiLine,
       "+OK\r\n" + std::string(size_t{1} << 20, 'z') + "\r\n.\r\n", ReplyProgress::Complete},
  };
  for (const auto& c : cases) {
    ReplyScanner scanner(c.shape);
    EXPECT_EQ(scanner.scan(c.text), c.outcome) << c.label;
  }
  // The second constructor argument is the highest number of entries. A listing with exactly that
  // many is complete and one entry more is exceeded; with 0, only an empty listing passes. The
  // status line and the end mark do not count as entries.
  for (size_t entries : {size_t{0}, size_t{1}, size_t{3}}) {
    std::string listing = "+OK\r\n";
    for (size_t i = 0; i < entries; ++i) listing += "1 2\r\n";
    ReplyScanner enough(ReplyShape::Pop3Listing, entries);
    EXPECT_EQ(enough.scan(listing + ".\r\n"), ReplyProgress::Complete) << entries;
    // A new scanner, since the first has already reached the end of its own reply.
    ReplyScanner tooMany(ReplyShape::Pop3Listing, entries);
    EXPECT_EQ(tooMany.scan(listing + "9 9\r\n.\r\n"), ReplyProgress::Exceeded) << entries;
  }
}

TEST(ReplyShape, WholeReplies) {
  for (const auto& c : shapeCases()) {
    ReplyScanner scanner(c.shape);
    EXPECT_EQ(scanner.scan(c.text), c.outcome) << c.label;
    // The end is compared for complete and malformed replies alike: a caller needs it to know
    // which bytes belong to the reply and which come after it.
    if (c.outcome != ReplyProgress::Incomplete) {
      EXPECT_EQ(scanner.end(), c.end) << c.label;
    }
  }
}

// Bytes may arrive cut at any place, such as between CR and LF, inside the code or within the end
// mark. The result and the end position must be the same as for the whole text, so the scanner may
// not decide on a line before its CR LF is there.
TEST(ReplyShape, SplitAtEveryPositionAndByteByByte) {
  for (const auto& c : shapeCases()) {
    // Starts at 1 and stops before the size, so that both pieces have at least one byte.
    for (size_t at = 1; at < c.text.size(); ++at) {
      ReplyScanner scanner(c.shape);
      const ReplyProgress progress = feed(scanner, c.text, {at, c.text.size()});
      EXPECT_EQ(progress, c.outcome) << c.label << ", split at " << at;
      if (c.outcome != ReplyProgress::Incomplete) {
        // Comparing the end catches a scan that completes too soon: feed would return the expected
        // Complete, but with a position short of the real end.
        EXPECT_EQ(scanner.end(), c.end) << c.label << ", split at " << at;
      }
    }
    std::vector<size_t> everyByte;
    // Includes the full size, so the last scan sees the complete text.
    for (size_t at = 1; at <= c.text.size(); ++at) everyByte.push_back(at);
    ReplyScanner scanner(c.shape);
    const ReplyProgress progress = feed(scanner, c.text, everyByte);
    EXPECT_EQ(progress, c.outcome) << c.label << ", byte by byte";
    if (c.outcome != ReplyProgress::Incomplete) {
      EXPECT_EQ(scanner.end(), c.end) << c.label << ", byte by byte";
    }
  }
}

// A typical reply for each command, as real servers send them.
struct CommandReply {
  MailCommand command;
  std::string reply;
};

// One row for each command. The test below compares the row count with the command table, so a
// command added there needs a reply here as well. The replies must be whole and have nothing after
// them, because the tests take the size of the text as the place where the reply ends.
const std::vector<CommandReply>& commandReplies() {
  static const std::vector<CommandReply> replies = {
      {MailCommand::SmtpGreeting, "220 localhost Python SMTP 1.4.3\r\n"},
      {MailCommand::SmtpEhlo, "250-localhost\r\n250-SIZE 33554432\r\n250-AUTH LOGIN PLAIN\r\n250 HELP\r\n"},
      {MailCommand::SmtpHelo, "250 localhost\r\n"},
      {MailCommand::SmtpAuthLogin, "334 VXNlcm5hbWU6\r\n"},
      {MailCommand::SmtpAuthAnswer, "235 2.7.0 Authentication successful\r\n"},
      {MailCommand::SmtpMailFrom, "250 OK\r\n"},
      {MailCommand::SmtpRcptTo, "250 2.1.5 Ok\r\n"},
      {MailCommand::SmtpData, "354 End data with <CR><LF>.<CR><LF>\r\n"},
      {MailCommand::SmtpEndOfData, "250 2.0.0 Ok: queued\r\n"},
      {MailCommand::SmtpQuit, "221 Bye\r\n"},
      {MailCommand::SmtpRaw, "214-Commands:\r\n214 HELO EHLO\r\n"},
      {MailCommand::Pop3Greeting, "+OK Dovecot (Debian) ready.\r\n"},
      {MailCommand::Pop3User, "+OK\r\n"},
      {MailCommand::Pop3Pass, "+OK Logged in.\r\n"},
      {MailCommand::Pop3Stat, "+OK 2 460\r\n"},
      {MailCommand::Pop3ListOne, "+OK 1 120\r\n"},
      {MailCommand::Pop3ListAll, "+OK 2 messages:\r\n1 120\r\n2 340\r\n.\r\n"},
      {MailCommand::Pop3UidlOne, "+OK 1 000000016b2a8d54\r\n"},
      {MailCommand::Pop3UidlAll, "+OK\r\n1 000000016b2a8d54\r\n2 000000026b2a8d54\r\n.\r\n"},
      {MailCommand::Pop3Retr, "+OK 24 octets\r\nSubject: x\r\n\r\n..dot\r\n.\r\n"},
      {MailCommand::Pop3Top, "+OK\r\nSubject: x\r\n\r\n.\r\n"},
      {MailCommand::Pop3Dele, "+OK Marked to be deleted.\r\n"},
      {MailCommand::Pop3Rset, "+OK\r\n"},
      {MailCommand::Pop3Noop, "+OK\r\n"},
      {MailCommand::Pop3Quit, "+OK Logging out.\r\n"},
      {MailCommand::SmtpStartTls, "220 Ready to start TLS\r\n"},
      {MailCommand::SmtpAuth, "334 \r\n"},
      {MailCommand::Pop3Stls, "+OK Begin TLS negotiation now.\r\n"},
      {MailCommand::Pop3Capa, "+OK\r\nCAPA\r\nTOP\r\nUIDL\r\nSTLS\r\nUSER\r\nSASL PLAIN LOGIN\r\n.\r\n"},
      {MailCommand::Pop3Auth, "+OK Logged in.\r\n"},
      {MailCommand::Pop3AuthAnswer, "+OK Logged in.\r\n"},
  };
  return replies;
}

// Depends on the order of the enumerators: a command counts as POP3 if its value is not below that
// of the greeting. Where a new enumerator is placed therefore decides whether the wrong-shape test
// picks it up.
bool isPop3(MailCommand command) { return command >= MailCommand::Pop3Greeting; }

TEST(CommandTable, EveryCommandHasItsTypicalReplyWhole) {
  ASSERT_EQ(commandReplies().size(), std::size(kMailCommands));
  for (const auto& [command, reply] : commandReplies()) {
    const ReplyShape shape = replyShapeOf(command);
    ReplyScanner scanner(shape);
    EXPECT_EQ(scanner.scan(reply), ReplyProgress::Complete) << commandText(command, "n");
    // Complete alone is not enough: a shape that is too short would also be complete, but would
    // leave bytes behind to be taken for the next reply.
    EXPECT_EQ(scanner.end(), reply.size()) << commandText(command, "n") << " stops early";
  }
}

// The other POP3 shape either never sees an end (the client hangs until the
// time-out) or stops inside the reply (the rest is taken for the next one).
TEST(CommandTable, TheWrongPop3ShapeHangsOrCutsTheReply) {
  for (const auto& [command, reply] : commandReplies()) {
    if (!isPop3(command)) continue;
    // Both shapes that read several lines, the listing and the message text, are swapped for the
    // status line; a status-line command is swapped for the multi-line shape.
    const ReplyShape wrong = replyShapeOf(command) == ReplyShape::Pop3StatusLine ? ReplyShape::Pop3MultiLine
                                                                                 : ReplyShape::Pop3StatusLine;
    ReplyScanner scanner(wrong);
    const ReplyProgress progress = scanner.scan(reply);
    // A reply such as "+OK 2 460\r\n" has no "." line, so the multi-line shape goes on waiting.
    // The other way round, the UIDL listing read as one line ends at 5, after "+OK\r\n", with its
    // entries unread.
    if (wrong == ReplyShape::Pop3MultiLine) {
      EXPECT_EQ(progress, ReplyProgress::Incomplete) << commandText(command, "n") << " read as multi-line";
    } else {
      EXPECT_LT(scanner.end(), reply.size()) << commandText(command, "n") << " read as one line";
    }
  }
}

// The texts are compared with their CR LF. An empty argument is still valid for some commands:
// MAIL FROM gets "<>" and an AUTH answer is an empty line. TOP adds the 0 for no body lines
// itself, and LIST without a number has no space after the verb.
TEST(CommandTable, ExactCommandTexts) {
  EXPECT_EQ(commandText(MailCommand::SmtpEhlo, "host.example"), "EHLO host.example\r\n");
  EXPECT_EQ(commandText(MailCommand::SmtpHelo, "host.example"), "HELO host.example\r\n");
  EXPECT_EQ(commandText(MailCommand::SmtpMailFrom, ""), "MAIL FROM:<>\r\n");
  EXPECT_EQ(commandText(MailCommand::SmtpRcptTo, "a@b.example"), "RCPT TO:<a@b.example>\r\n");
  EXPECT_EQ(commandText(MailCommand::SmtpAuthAnswer, ""), "\r\n");
  EXPECT_EQ(commandText(MailCommand::Pop3Top, "7"), "TOP 7 0\r\n");
  EXPECT_EQ(commandText(MailCommand::Pop3ListAll), "LIST\r\n");
  EXPECT_EQ(commandText(MailCommand::Pop3ListOne, "3"), "LIST 3\r\n");
}

}  // namespace
}  // namespace kvo
