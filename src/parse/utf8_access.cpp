/*
 * Reads an entity's header texts, parameters and body as UTF-8. The parameter readers parse their
 * field afresh on each call and share one lookup, which also supplies the charset for the body.
 * The body reader decodes, converts and keeps the result with the entity, handing out a view of
 * what is kept rather than a copy, so the view must not outlive a release.
 */
#include "parse/utf8_access.h"

#include <vector>

#include "core/charset_conversion.h"
#include "core/encoded_words.h"
#include "core/last_error.h"
#include "core/parameter_values.h"
#include "core/utf8_text.h"
#include "kvo_email.h"
#include "parse/content_type_field.h"
#include "parse/disposition_field.h"
#include "parse/header_access.h"

namespace kvo {

namespace {

std::optional<std::string> parameterOf(const ParameterisedField& field, std::string_view name) {
  std::vector<ParameterText> parameters;
  parameters.reserve(field.parameters.size());
  for (const FieldParameter& p : field.parameters) parameters.push_back({p.name, p.value});
  return parameterValueUtf8(parameters, name);
}

}  // namespace

std::optional<std::string> subjectUtf8(const MimeEntity& message) {
  const auto subject = message.headerValue("Subject");
  if (!subject) return std::nullopt;
  return decodeHeaderText(*subject);
}

std::optional<std::string> contentParameterUtf8(const MimeEntity& entity, std::string_view name) {
  ContentTypeField field(entity.headerValue("Content-Type"));
  field.parse();
  return parameterOf(field, name);
}

std::optional<std::string> dispositionParameterUtf8(const MimeEntity& entity, std::string_view name) {
  DispositionField field(entity.headerValue("Content-Disposition"));
  field.parse();
  return parameterOf(field, name);
}

std::optional<std::string> attachmentFileNameUtf8(const MimeEntity& entity) {
  auto name = dispositionParameterUtf8(entity, "filename");
  if (name) cleanFileNameText(*name);
  return name;
}

bool decodedBodyUtf8(MimeEntity& entity, bool keepUnknown, std::string_view& out) {
  out = {};
  if (!entity.bodyText) return true;
  const ContentClass kind = entity.contentClass();
  if (kind != ContentClass::Text && kind != ContentClass::None && kind != ContentClass::Unparsed) {
    out = decodedBody(entity);
    return true;
  }
  const std::string_view body = *entity.bodyText;
  // Looked up before decoding, so a repeated call neither decodes nor converts again.
  if (const std::string* kept = entity.utf8Body.find(body)) {
    out = *kept;
    return true;
  }
  const std::string_view bytes = decodedBody(entity);
  std::string text;
  const auto charset = contentParameterUtf8(entity, "charset");
  // An empty charset counts as no label at all, so it does not end in the invalid-charset error.
  if (!charset || charset->empty()) {
    appendUnlabelled(text, bytes);
  } else if (!appendLabelledAsUtf8(*charset, bytes, text)) {
    // On failure out is still the empty view set at the start. With keepUnknown it views the
    // decoded bytes, so they are not released on this path.
    if (!keepUnknown) return fail(entity, EMAIL_ERR_INVALID_CHARSET);
    out = bytes;
    return true;
  }
  // The view has to come from the kept text, as the local string ends with this call.
  out = entity.utf8Body.keep(body, std::move(text));
  // The text is what callers want from here on; the decoded bytes can go.
  releaseDecodedBody(entity);
  return true;
}

void releaseDecodedBodyUtf8(const MimeEntity& entity) {
  // Both are dropped because a read may have left either one: converted text, or decoded bytes for
  // other parts and unknown charsets.
  entity.utf8Body.reset();
  releaseDecodedBody(entity);
}

}  // namespace kvo
