// Attachments, enclosed messages and free MIME entities of a composed message.
#include <utility>

#include "compose/composed_message.h"
#include "compose/parameter_form.h"
#include "compose/seven_bit_body.h"
#include "compose/text_copy.h"
#include "compose/utf8_checks.h"
#include "core/exception_firewall.h"
#include "core/last_error.h"
#include "core/rfc822_checks.h"
#include "kvo_email.h"

namespace kvo {

namespace {

// A description goes on one header line as it is: no line break, 7-bit only.
bool isOneLineText(const char* text) {
  if (text == nullptr) return true;
  for (const char* p = text; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == '\r' || byte == '\n' || byte > 127) return false;
  }
  return true;
}

// The file's own name in double quotes, for a name that is no parameter value
// as it is. Unlike a name the caller gives, it has passed no check, so it is
// made safe here: a double quote inside is escaped, and a line break (which
// would end the header and start text of the file name's choosing) becomes a
// space. Backslashes cannot occur, they separate the path.
std::string quotedFileName(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '\\';
    quoted += (c == '\r' || c == '\n') ? ' ' : c;
  }
  quoted += '"';
  return quoted;
}

// "type/subtype": two MIME tokens around one slash.
bool isMediaType(std::string_view type) {
  const size_t slash = type.find('/');
  if (slash == std::string_view::npos) return false;
  return rfc822::isMimeToken(type.substr(0, slash)) && rfc822::isMimeToken(type.substr(slash + 1));
}

}  // namespace

bool ComposedMessage::addAttachment(const char* path, int32_t encoding, const char* displayName,
                                    const char* description) {
  return addAttachment(path, encoding, displayName, description, nullptr);
}

bool ComposedMessage::addAttachment(const char* path, int32_t encoding, const char* displayName,
                                    const char* description, const char* contentType) {
  entities.clear();
  return guardedOperation(*this, [&] {
    ComposedAttachment attachment;
    if (!attachment.file.loadFile(path)) return fail(*this, EMAIL_ERR_FILE_READ);
    if (encoding != ENCODING_BASE64 && encoding != ENCODING_QUOTED_PRINTABLE) {
      return fail(*this, EMAIL_ERR_INVALID_PARAMETER);
    }
    if (displayName != nullptr) {
      std::optional<std::string> form = parameterFormOf(displayName, utf8Allowed());
      if (!form) return fail(*this, EMAIL_ERR_INVALID_NAME);
      attachment.displayName = std::move(*form);
    } else {
      const std::string& name = *attachment.file.fileName;
      attachment.displayName = rfc822::isParameterValue(name) ? name : quotedFileName(name);
    }
    if (!oneLineAccepted(description, utf8Allowed())) return fail(*this, EMAIL_ERR_INVALID_VALUE);
    if (contentType != nullptr && !isMediaType(contentType)) return fail(*this, EMAIL_ERR_INVALID_SUBTYPE);
    attachment.description = description != nullptr ? description : "";
    attachment.contentType = contentType != nullptr ? contentType : "";
    attachment.encoding = encoding;
    attachments.push_back(std::move(attachment));
    return true;
  });
}

bool ComposedMessage::addEncapsulatedMessage(const ParsedMessage& message) {
  entities.clear();
  return guardedOperation(*this, [&] {
    encapsulated.push_back(message);
    return true;
  });
}

namespace {

// The encoding an added entity is written with.
int32_t entityEncoding(int32_t encoding, const char* text) {
  if (encoding == ENCODING_AUTO) return isSevenBitBody(text) ? ENCODING_7BIT : ENCODING_BASE64;
  if (encoding >= ENCODING_7BIT && encoding <= ENCODING_QUOTED_PRINTABLE) return encoding;
  return kEntityEncodingAsGiven;
}

// Checks and stores the named fields of an added entity, in the order the
// checks are made; gives the code of the first that fails, or success.
int32_t setEntityFields(ComposedEntity& entity, const char* subtype, const char* charset,
                        const char* fileName, const char* description) {
  if (subtype != nullptr) {
    if (!rfc822::isMimeToken(subtype)) return EMAIL_ERR_INVALID_SUBTYPE;
    entity.subtype = subtype;
  }
  if (charset != nullptr) {
    std::optional<std::string> form = parameterForm(charset);
    if (!form) return EMAIL_ERR_INVALID_CHARSET;
    entity.charset = std::move(*form);
  }
  if (fileName != nullptr) {
    std::optional<std::string> form = parameterForm(fileName);
    if (!form) return EMAIL_ERR_INVALID_NAME;
    entity.fileName = std::move(*form);
  }
  if (!isOneLineText(description)) return EMAIL_ERR_INVALID_VALUE;
  if (description != nullptr) entity.description = description;
  return EMAIL_SUCCESS;
}

}  // namespace

bool ComposedMessage::addMimeEntity(const char* text, const char* subtype, const char* charset,
                                    int32_t encoding, const char* fileName, const char* description,
                                    int32_t alternative) {
  TextBuffer().swap(bodyText);
  TextBuffer().swap(alternativeHtml);
  attachments.clear();
  encapsulated.clear();
  return guardedOperation(*this, [&] {
    const bool known =
        encoding == ENCODING_AUTO || encoding == ENCODING_BASE64 || encoding == ENCODING_QUOTED_PRINTABLE;
    if ((encoding == ENCODING_7BIT || !known) && !isSevenBitBody(text))
      return fail(*this, EMAIL_ERR_NOT_7BIT);
    ComposedEntity entity;
    if (const int32_t code = setEntityFields(entity, subtype, charset, fileName, description);
        code != EMAIL_SUCCESS) {
      return fail(*this, code);
    }
    entity.encoding = entityEncoding(encoding, text);
    entity.text = textCopy(text);
    entity.alternative = alternative;
    entities.push_back(std::move(entity));
    return true;
  });
}

bool ComposedMessage::addMimeEntityHeader(int32_t index, const char* name, const char* value) {
  return guardedOperation(*this, [&] {
    if (index < 0 || index >= entityCount()) return fail(*this, EMAIL_ERR_INVALID_PARAMETER);
    const std::string_view trimmedName = name != nullptr ? trimmedSpaces(name) : std::string_view();
    if (name == nullptr || !rfc822::isFieldName(trimmedName))
      return fail(*this, EMAIL_ERR_INVALID_HEADER_NAME);
    if (!rfc822::passesTextCheck(value)) return fail(*this, EMAIL_ERR_INVALID_VALUE);
    entities[static_cast<size_t>(index)].headers.push_back(
        HeaderField{std::string(trimmedName), value != nullptr ? value : ""});
    return true;
  });
}

}  // namespace kvo
