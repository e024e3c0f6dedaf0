#pragma once
// The run-time's formatter, shared by sprintf, vsprintf and fprintf. It reads the format from
// guest memory and takes argument words from a guest argument list; it never hands the guest's
// format to the host's printf and never writes through %n.
#include <cstdint>
#include <string>

// Where formatted characters go.
struct CrtFormatSink {
  // Guest destination (sprintf); when 0 the text is collected in `text` instead.
  uint32_t guest_dest = 0;
  std::string text;
  uint32_t length = 0;  // characters produced (also those past the end of guest memory)
};

// Formats the NUL-terminated guest format at `format` with arguments read from the guest list at
// `args` (32-bit words; a double takes two). Returns the address after the last word consumed.
uint32_t crt_format(CrtFormatSink& sink, uint32_t format, uint32_t args);

// The whole of a guest NUL-terminated text, stopping at the end of guest memory.
std::string crt_guest_text(uint32_t address, uint32_t limit = 0xFFFFFFFFu);

// Largest width or precision honoured; larger ones are clamped to it.
constexpr int32_t kCrtFormatFieldLimit = 4096;
