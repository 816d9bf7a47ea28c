/*
 * Joins the command's table row around the argument: Pop3Top with "3" gives "TOP 3 0" and CR LF.
 */
#include "transport/mail_command.h"

namespace kvo {

std::string commandText(MailCommand command, std::string_view argument) {
  const MailCommandForm& form = formOf(command);
  std::string text;
  text.reserve(form.prefix.size() + argument.size() + form.suffix.size());
  text.append(form.prefix).append(argument).append(form.suffix);
  return text;
}

}  // namespace kvo
