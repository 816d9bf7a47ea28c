// The protocol trace of either session, and the send of a ready message text.
#include <string_view>
#include <vector>

#include "api/argument_checks.h"
#include "api/exception_firewall.h"
#include "api/outcome.h"
#include "kvo_email.h"
#include "transport/smtp_session.h"

using kvo::api::ArgumentChecks;
using kvo::api::guarded;
using kvo::api::outcome;

// The session kind is not tested, so SMTP and POP3 handles both work here. The callback is passed
// on as given, null included.
int32_t Kvo_EmailSetTraceCallback(SessionHandle session, TraceCallback callback, int32_t value) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().handle(session); checks.failed()) return checks.code();
    kvo::sessionOf(session).trace().set(callback, value);
    return EMAIL_SUCCESS;
  });
}

int32_t Kvo_EmailSmtpSendText(SessionHandle session, const char* envelopeFrom, const char* const* recipients,
                              int32_t count, const void* text, int32_t length, SendProgressCallback callback,
                              int32_t value) {
  return guarded([&] {
    // With count 0 the recipients pointer may be null, because the last test then reports
    // EMAIL_ERR_NO_RECIPIENT. Likewise text may be null when length is 0, which sends an empty
    // body.
    if (auto checks = ArgumentChecks()
                          .handle(session)
                          .that(count >= 0 && length >= 0, EMAIL_ERR_INVALID_PARAMETER)
                          .that(count == 0 || recipients != nullptr, EMAIL_ERR_INVALID_PARAMETER)
                          .that(length == 0 || text != nullptr, EMAIL_ERR_INVALID_PARAMETER)
                          .that(count > 0, EMAIL_ERR_NO_RECIPIENT);
        checks.failed()) {
      return checks.code();
    }
    std::vector<std::string_view> to;
    to.reserve(static_cast<size_t>(count));
    // A null entry becomes an empty view instead of being dropped, so to keeps count entries in
    // the caller's order and sendText has to deal with the blank one. The views point into the
    // caller's strings, which must stay unchanged until sendText returns.
    for (int32_t i = 0; i < count; ++i) {
      const char* recipient = recipients[i];
      to.emplace_back(recipient != nullptr ? std::string_view(recipient) : std::string_view());
    }
    // Null and "" mean the same: from stays without a value and sendText is told that no sender
    // was given.
    std::optional<std::string_view> from;
    if (envelopeFrom != nullptr && envelopeFrom[0] != '\0') from = envelopeFrom;
    const std::string_view body(static_cast<const char*>(text), static_cast<size_t>(length));
    auto& smtp = static_cast<kvo::SmtpSession&>(kvo::sessionOf(session));
    return outcome(session, smtp.sendText(from, to, length > 0 ? body : std::string_view(), callback, value));
  });
}
