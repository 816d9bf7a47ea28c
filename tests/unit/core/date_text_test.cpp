/*
 * Checks the functions that write a date, a time or both into a caller's buffer, and their
 * counterparts that return an owned string. Three of the tests describe each expectation as a row
 * with a value, a form and the wanted text, and expectBoundaries runs the row through both kinds
 * of function at several buffer sizes. A successful write returns the text length, a buffer that
 * is too small gets the needed size back, and a missing required field gives -1. The last test
 * covers that -1 by calling the functions directly.
 */
#include "core/date_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "unit/sample_date_time.h"

namespace kvo {
namespace {

using testing::sampleDateTime;  // Sun, 5 Jan 2003 10:20:30.250 +0100

enum class Form { Date, Time, DateTime };

int32_t writeForm(Form form, const MailDateTime& value, char* buffer, int32_t size, const DateTextForm& how) {
  // There is no default, and DateTime breaks out to the return below the switch, so every path
  // returns a value. A new enumerator without a case of its own would be written as date and time.
  switch (form) {
    case Form::Date:
      return writeDateText(value, buffer, size, how);
    case Form::Time:
      return writeTimeText(value, buffer, size, how);
    case Form::DateTime:
      break;
  }
  return writeDateTimeText(value, buffer, size, how);
}

OwnedString textForm(Form form, const MailDateTime& value, const DateTextForm& how) {
  switch (form) {
    case Form::Date:
      return dateText(value, how);
    case Form::Time:
      return timeText(value, how);
    case Form::DateTime:
      break;
  }
  return dateTimeText(value, how);
}

// label and text are borrowed pointers and must outlive the case. needed is the size a refused
// call reports, with room for the NUL, while a successful write returns only the length of text.
struct FormCase {
  const char* label;
  MailDateTime value;
  Form form;
  DateTextForm how;
  const char* text;
  int32_t needed;
};

// Writes into a heap block of exactly size bytes, so that a byte written past
// it is a sanitizer error, and checks the result against the case.
void expectBoundaries(const FormCase& c) {
  SCOPED_TRACE(c.label);
  const auto length = static_cast<int32_t>(std::strlen(c.text));
  // Keeps the two results distinct, since the checks below tell success from refusal by the
  // returned number. A failure here leaves only this helper, and the caller's loop goes on to its
  // next case.
  ASSERT_LT(length, c.needed) << "the needed size must leave room for the NUL";
  // A null buffer asks for the needed size, even when the size argument claims 100 bytes.
  EXPECT_EQ(writeForm(c.form, c.value, nullptr, 100, c.how), c.needed);
  EXPECT_EQ(textForm(c.form, c.value, c.how), OwnedString(c.text));
  // needed is the smallest size that is accepted, and seven spare bytes must not change the
  // result.
  for (const int32_t size : {c.needed, c.needed + 7}) {
    std::vector<char> buffer(static_cast<size_t>(size), '#');
    EXPECT_EQ(writeForm(c.form, c.value, buffer.data(), size, c.how), length) << "size " << size;
    EXPECT_STREQ(buffer.data(), c.text) << "size " << size;
    // The bytes after the NUL are left alone.
    for (size_t i = static_cast<size_t>(length) + 1; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#');
  }
  // Too small by one (even when the text itself would fit), or no room at all.
  for (const int32_t size : {c.needed - 1, 1, 0, -3}) {
    // One byte is allocated even for sizes 0 and -3, so that buffer[0] can be read back, while the
    // call still gets the raw size. "Sun, 5 Jan 2003" takes 16 bytes with its NUL, yet size 17
    // returns 18 and leaves the '#'.
    std::vector<char> buffer(static_cast<size_t>(std::max(size, 1)), '#');
    EXPECT_EQ(writeForm(c.form, c.value, buffer.data(), size, c.how), c.needed) << "size " << size;
    EXPECT_EQ(buffer[0], '#') << "size " << size;
  }
}

TEST(DateText, FormsOfOneValue) {
  const MailDateTime value = sampleDateTime();
  // The first two flags choose short names, the next two ask for seconds and milliseconds, and the
  // last asks for the zone.
  constexpr DateTextForm noSecondsNoZone{true, true, false, false, false};
  constexpr DateTextForm longNames{false, false, false, false, false};
  constexpr DateTextForm allFields{false, false, true, true, true};
  // The needed size is a sum of bounds, not a measure of the text: 18 for a short date or 25 for a
  // long one, 7 for hour and minute, 3 more for seconds, 4 for milliseconds and 6 for the zone.
  // The Date header needs 18 + 7 + 3 + 6 = 34, though its text has 30 characters.
  const FormCase cases[] = {
      {"Date header", value, Form::DateTime, kDateHeaderForm, "Sun, 5 Jan 2003 10:20:30 +0100", 18 + 16},
      {"message id stamp", value, Form::DateTime, kMessageIdStampForm, "Sun, 5 Jan 2003 10:20:30.250 +0100",
       18 + 20},
      {"no seconds, no zone", value, Form::DateTime, noSecondsNoZone, "Sun, 5 Jan 2003 10:20", 18 + 7},
      {"long names", value, Form::DateTime, longNames, "Sunday, 5 January 2003 10:20", 25 + 7},
      {"long names, everything", value, Form::DateTime, allFields,
       "Sunday, 5 January 2003 10:20:30.250 +0100", 25 + 20},
      {"date alone", value, Form::Date, kDateHeaderForm, "Sun, 5 Jan 2003", 18},
      {"date alone, long names", value, Form::Date, longNames, "Sunday, 5 January 2003", 25},
      {"time alone", value, Form::Time, kDateHeaderForm, "10:20:30 +0100", 16},
      {"time with milliseconds", value, Form::Time, kMessageIdStampForm, "10:20:30.250 +0100", 20},
      {"time, hour and minute", value, Form::Time, longNames, "10:20", 7},
      {"time, seconds and milliseconds, no zone",
       value,
       Form::Time,
       {true, true, true, true, false},
       "10:20:30.250",
       14},
      {"time, zone only", value, Form::Time, {true, true, false, false, true}, "10:20 +0100", 13},
  };
  for (const auto& c : cases) expectBoundaries(c);
}

TEST(DateText, FieldsThatAreNotSetAreLeftOut) {
  MailDateTime bare;  // 5 Jan 2003 07:05, no weekday, seconds or zone
  bare.setYear(2003);
  bare.setMonth(1);
  bare.setDay(5);
  bare.setHour(7);
  bare.setMinute(5);
  MailDateTime noMilliseconds = sampleDateTime();
  // This has to drop the sample's 250 milliseconds too, or ".250" would appear in the 1999 text,
  // whose form asks for them.
  noMilliseconds.clear();
  noMilliseconds.setYear(1999);
  noMilliseconds.setMonth(12);
  noMilliseconds.setDay(31);
  noMilliseconds.setDayOfWeek(5);
  noMilliseconds.setHour(23);
  noMilliseconds.setMinute(59);
  // Zero counts as set, so ":00" is printed here, while bare shows no seconds at all.
  noMilliseconds.setSecond(0);
  // The sign survives a zero offset: the text ends in -0000, not +0000.
  noMilliseconds.setZone('-', 0, 0);
  MailDateTime millisecondsWithoutSeconds = bare;
  millisecondsWithoutSeconds.setMillisecond(7);

  // Fields that are not set take no room in the needed size either: bare needs 15 + 7, where a
  // weekday, seconds and a zone would make it 18 + 16.
  const FormCase cases[] = {
      {"no weekday, asked for seconds and zone", bare, Form::DateTime, kDateHeaderForm, "5 Jan 2003 07:05",
       15 + 7},
      {"no weekday, date alone", bare, Form::Date, kDateHeaderForm, "5 Jan 2003", 15},
      {"no milliseconds", noMilliseconds, Form::DateTime, kMessageIdStampForm,
       "Fri, 31 Dec 1999 23:59:00 -0000", 18 + 16},
      {"milliseconds need seconds", millisecondsWithoutSeconds, Form::Time, kMessageIdStampForm, "07:05", 7},
  };
  for (const auto& c : cases) expectBoundaries(c);
}

TEST(DateText, YearsOfAnyLength) {
  // Years below 1000 are padded to four digits. Once a text outgrows the bound, the needed size is
  // its exact length plus the NUL: 123456 with a weekday makes 18 characters and needs 19. The
  // last row is the largest int32_t.
  struct YearCase {
    int32_t year;
    const char* withWeekday;
    int32_t neededWithWeekday;
    const char* withoutWeekday;
    int32_t neededWithoutWeekday;
  } cases[] = {
      // The fixed bound holds five digits with a weekday and seven without.
      {3, "Wed, 31 Dec 0003", 18, "31 Dec 0003", 15},
      {1, "Wed, 31 Dec 0001", 18, "31 Dec 0001", 15},
      {2003, "Wed, 31 Dec 2003", 18, "31 Dec 2003", 15},
      {12345, "Wed, 31 Dec 12345", 18, "31 Dec 12345", 15},
      {123456, "Wed, 31 Dec 123456", 19, "31 Dec 123456", 15},
      {1234567, "Wed, 31 Dec 1234567", 20, "31 Dec 1234567", 15},
      {12345678, "Wed, 31 Dec 12345678", 21, "31 Dec 12345678", 16},
      {2147483647, "Wed, 31 Dec 2147483647", 23, "31 Dec 2147483647", 18},
  };
  for (const auto& y : cases) {
    MailDateTime value;
    value.setYear(y.year);
    value.setMonth(12);
    value.setDay(31);
    value.setHour(0);
    value.setMinute(0);
    expectBoundaries(
        {"no weekday", value, Form::Date, kDateHeaderForm, y.withoutWeekday, y.neededWithoutWeekday});
    // Kept in a local because the case stores only the pointer from c_str().
    const std::string time = std::string(y.withoutWeekday) + " 00:00";
    expectBoundaries({"no weekday, with time", value, Form::DateTime, kDateHeaderForm, time.c_str(),
                      y.neededWithoutWeekday + 7});
    // Set only after the two cases that expect no weekday. The weekday is printed as stored, not
    // worked out from the date: 3 gives Wed in every row, whatever the year.
    value.setDayOfWeek(3);
    expectBoundaries({"weekday", value, Form::Date, kDateHeaderForm, y.withWeekday, y.neededWithWeekday});
  }
}

TEST(DateText, MissingFieldsGiveMinusOne) {
  // Each value lacks exactly the field named.
  auto build = [](bool year, bool month, bool day, bool hour, bool minute) {
    MailDateTime v;
    // These optional fields are set in every row, so only the five required ones decide the
    // outcome.
    v.setDayOfWeek(0);
    v.setSecond(30);
    v.setZone('+', 1, 0);
    if (year) v.setYear(2003);
    if (month) v.setMonth(1);
    if (day) v.setDay(5);
    if (hour) v.setHour(10);
    if (minute) v.setMinute(20);
    return v;
  };
  struct Row {
    const char* missing;
    MailDateTime value;
    bool dateOk;
    bool timeOk;
  } rows[] = {
      {"year", build(false, true, true, true, true), false, true},
      {"month", build(true, false, true, true, true), false, true},
      {"day", build(true, true, false, true, true), false, true},
      {"hour", build(true, true, true, false, true), true, false},
      {"minute", build(true, true, true, true, false), true, false},
      {"nothing", build(true, true, true, true, true), true, true},
  };
  for (const auto& r : rows) {
    char buffer[64] = "#";
    EXPECT_EQ(writeDateText(r.value, buffer, sizeof buffer, kDateHeaderForm) >= 0, r.dateOk) << r.missing;
    EXPECT_EQ(writeTimeText(r.value, buffer, sizeof buffer, kDateHeaderForm) >= 0, r.timeOk) << r.missing;
    // With no buffer and size 0, a complete value still answers with its needed size, so -1 here
    // means a missing field and not a lack of room.
    const int32_t both = writeDateTimeText(r.value, nullptr, 0, kDateHeaderForm);
    EXPECT_EQ(both >= 0, r.dateOk && r.timeOk) << r.missing;
    if (!r.dateOk || !r.timeOk) {
      EXPECT_EQ(both, -1) << r.missing;
      EXPECT_EQ(writeDateTimeText(r.value, buffer, sizeof buffer, kDateHeaderForm), -1) << r.missing;
      EXPECT_FALSE(dateTimeText(r.value, kDateHeaderForm).has_value()) << r.missing;
    }
    EXPECT_EQ(dateText(r.value, kDateHeaderForm).has_value(), r.dateOk) << r.missing;
    EXPECT_EQ(timeText(r.value, kDateHeaderForm).has_value(), r.timeOk) << r.missing;
  }
}

}  // namespace
}  // namespace kvo
