#pragma once
// The caller's mailbox record (address pointer first, display name second),
// named apart from the library's own kvo::AddressPair, which owns its text.
#include "kvo_email.h"

namespace kvo::api {

using MailboxRecord = ::AddressPair;

}  // namespace kvo::api
