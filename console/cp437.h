#pragma once
#include <cstdint>

// The Unicode character that code page 437 shows for each byte, the glyphs of
// the control codes 1-31 and 127 included (0 shows as a blank).
extern const char32_t Cp437ToUnicode[256];

// The CP437 byte that shows a Unicode character, or -1 when it has none.
int UnicodeToCp437(char32_t u);

// The same, but a common character CP437 does not have is taken as its
// nearest one (ł as l, ő as ö, curly quotes as straight ones, dashes as a
// hyphen); -1 for the rest (emoji, CJK, ...).
int UnicodeToCp437Nearest(char32_t u);

// Appends the UTF-8 form of u to out; returns the number of bytes (1..4).
int EncodeUtf8(char32_t u, char* out);
