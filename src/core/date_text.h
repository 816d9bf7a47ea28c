#pragma once
// The text forms of a MailDateTime: a date ("Sun, 5 Jan 2003"), a time of day
// ("10:20:30 +0100") and the two joined by one space, as Date headers use.
//
// The buffer forms return the length written (without the NUL) when size is
// at least the size they need, else that needed size, writing nothing; -1 when
// the value lacks a field the form needs. The needed size is an upper bound,
// never below the text's length plus 1, so a result not below size always
// means "call again with a buffer of that size".
#include <cstdint>

#include "core/mail_date_time.h"
#include "core/owned_string.h"

namespace kvo {

struct DateTextForm {
  bool shortWeekday = true;   // "Sun", else "Sunday"
  bool shortMonth = true;     // "Jan", else "January"
  bool seconds = true;        // written when set
  bool milliseconds = false;  // written when set and seconds are written
  bool zone = true;           // written when set
};

// The Date header of a written message: Sun, 5 Jan 2003 10:20:30 +0100.
inline constexpr DateTextForm kDateHeaderForm{};
// The stamp of a generated message identifier: Sun, 5 Jan 2003 10:20:30.250 +0100.
inline constexpr DateTextForm kMessageIdStampForm{true, true, true, true, true};

// Needs day, month and year; the weekday is written when set. The year has at
// least four digits (3 is written 0003).
int32_t writeDateText(const MailDateTime& value, char* buffer, int32_t size, const DateTextForm& form);
// Needs hour and minute.
int32_t writeTimeText(const MailDateTime& value, char* buffer, int32_t size, const DateTextForm& form);
// Needs what both of the above need.
int32_t writeDateTimeText(const MailDateTime& value, char* buffer, int32_t size, const DateTextForm& form);

// The same texts as strings; absent when the value lacks a needed field.
OwnedString dateText(const MailDateTime& value, const DateTextForm& form);
OwnedString timeText(const MailDateTime& value, const DateTextForm& form);
OwnedString dateTimeText(const MailDateTime& value, const DateTextForm& form);

}  // namespace kvo
