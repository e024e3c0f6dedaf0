/*
 * Appends each entry's lines to one string in a fixed order, with line end and indentation chosen
 * once.
 */
#include "tests/kit/data/modem_list_text.h"

std::string ModemListText::text() const {
  const std::string end = crlf ? "\r\n" : "\n";
  const std::string lead = indent ? "  \t" : "";
  std::string out;
  if (comments) out += "# modem list" + end;
  for (const Entry& e : entries) {
    // The leading line end makes the blank line, since earlier lines already ended themselves.
    if (comments) out += end + "   # " + e.name + end;
    out += lead + keys.entry + end;
    out += lead + keys.name + "=" + e.name + end;
    out += lead + keys.init + "=" + e.init + end;
    out += lead + keys.dial + "=" + e.dial + end;
    if (!e.speed.empty()) out += lead + keys.speed + "=" + e.speed + end;
  }
  return out;
}
