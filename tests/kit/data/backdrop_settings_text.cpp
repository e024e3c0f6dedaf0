/*
 * Builds the settings text from the 33 values in order, with uneven spacing and optional comments
 * for a reader to cope with.
 */
#include "tests/kit/data/backdrop_settings_text.h"

std::string BackdropSettingsText::text() const {
  std::string s = comments ? "# backdrop\n" : "";
  // A short fixed_texts list is allowed: missing or empty texts fall back to the number.
  for (size_t i = 0; i < 8; ++i)
    s += (i < fixed_texts.size() && !fixed_texts[i].empty() ? fixed_texts[i] : std::to_string(values[i])) + "\n";
  if (comments) s += "\n";
  s += "  " + std::to_string(values[8]) + "\t" + std::to_string(values[9]) + "  " + std::to_string(values[10]) + "\n";
  if (comments) s += "#colour two\n";
  s += std::to_string(values[11]) + " " + std::to_string(values[12]) + " " + std::to_string(values[13]) + "\n";
  for (size_t i = 14; i < 33; ++i) s += std::to_string(values[i]) + (crlf ? "\r\n" : "\n");
  return s;
}
