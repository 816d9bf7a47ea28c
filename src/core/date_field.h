#pragma once
// A received Date header: its text and the date read from it.
#include "core/mail_date_time.h"
#include "core/owned_string.h"

namespace kvo {

struct DateField {
  OwnedString text;
  MailDateTime value;

  // Reads text into value; text is left normalised. Unknown names and
  // out-of-range numbers only leave their fields unset; the read fails when
  // the text is absent or empty or a piece of the structure is missing (the
  // comma after a weekday, the colon of the time, too little text).
  bool read();
};

}  // namespace kvo
