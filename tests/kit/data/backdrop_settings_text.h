#pragma once
// Writes a track's backdrop settings text file as the game reads it: 29 value lines (eight
// decimal numbers with an optional fraction, two lines of three colour components, nineteen
// whole numbers), with comment and blank lines between them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct BackdropSettingsText {
  std::array<int32_t, 33> values{};
  // Texts that replace values 1..8 as written (for fractions); empty entries keep the number.
  std::vector<std::string> fixed_texts;
  bool comments = true;
  bool crlf = true;  // value lines 11..29 end in CR LF

  std::string text() const;
};
