#pragma once
// wsprintfA over guest memory: the format and its strings are guest strings, the arguments are
// the words after the format on the guest stack.
//
// The format is read up to its first 511 characters and the output holds at most 1000. A '%'
// collects the following characters among "-+ #0123456789.l" (at most 27 kept; every 'l' is
// skipped and not counted), and the next character decides:
//   %          one '%', no argument;
//   c          the low byte of the next word unless it is 0; the collected text is ignored;
//   s          the next word is a guest string address; at most 255 characters of it, padded and
//              cut by the collected flags, width and precision ('-' is the only flag that applies;
//              address 0 is an empty string);
//   d i u o x X  the next word as a 32-bit integer (signed for d and i) by the C printf rules for
//              the flags '-', '+', ' ', '#', '0', the width and the precision;
//   anything else, and the format ending after the '%': the next word is taken and nothing is
//              output. That covers %n (nothing is written anywhere), the floating-point letters,
//              %p, the wide forms S and C, 'h' (so "%hd" gives "d") and '*'.
// A collected text that is not [flags][width][.precision] (a flag after a digit, a second '.')
// also takes its word and outputs nothing. One conversion gives at most 299 characters (the
// first ones of the full result), and characters are appended only while the output has room.
// The conversions are built here: the game's text never reaches the host's printf.
#include <cstdint>

constexpr uint32_t kWsprintfFormatChars = 511;      // format characters read
constexpr uint32_t kWsprintfOutputChars = 1000;     // characters output, terminator excluded
constexpr uint32_t kWsprintfConversionChars = 27;   // characters collected after a '%'
constexpr uint32_t kWsprintfPieceChars = 299;       // characters one conversion gives
constexpr uint32_t kWsprintfStringChars = 255;      // characters taken of a string argument

// Formats the guest format at `format` with the argument words from guest address `arg_words` on,
// into `out` of `out_size` (>= 1) bytes: at most min(out_size - 1, 1000) characters and a zero.
// Guest reads stop at the end of guest memory (a word beyond it reads as 0). Returns the
// characters written.
uint32_t emu_wsprintf_format(uint32_t format, uint32_t arg_words, char* out, uint32_t out_size);

// (buffer, format, arguments...): stores the output (at most 1000 characters) and a zero in the
// guest buffer, returns the characters stored. A null buffer, or one the text would run past the
// end of guest memory from, receives nothing and 0 is returned. The caller removes the arguments.
uint32_t wsprintfA(uint32_t args);
