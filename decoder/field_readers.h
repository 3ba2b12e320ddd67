#pragma once

// The two readers that turn a telemetry field's text into a number. Both are
// pure functions of the text: no locale, no state, no allocation on the
// decoder's field sizes, and no input makes them fail.

#include <cstdint>
#include <string_view>

namespace quendal {

// Reads the number at the start of `text`.
// - Blanks, tabs and line feeds are ignored wherever they stand.
// - "&H" (or "&h") introduces hexadecimal digits. A value up to FFFF is a
//   16-bit two's-complement number ("&HFFFF" is -1), a value up to FFFFFFFF a
//   32-bit one ("&H10000" is 65536, "&HFFFFFFFF" is -1); a larger value reads 0.
// - Otherwise a decimal number: optional sign, digits, optional point and
//   digits, optional exponent (E or e, optional sign, digits). Digits may be
//   missing on one side of the point (".5", "1."); an E without digits after
//   it ends the number ("1E" is 1). Only the point separates decimals.
// - Reading stops at the first character that cannot continue the number.
//   Without any digit the result is 0. The result is the nearest double to the
//   text read; a magnitude beyond the double range reads as infinity, one too
//   small as zero.
double readNumber(std::string_view text) noexcept;

// Reads `text` as a hexadecimal number: "0x"/"0X" and "&H"/"&h" prefixes are
// accepted, any other text is read as bare hexadecimal digits. The value is
// that of the readable hexadecimal beginning (see readNumber for the 16- and
// 32-bit rules), so "FFFF" is -1, "8000" is -32768, "1Z" is 1 and "ZZ" is 0.
std::int32_t parseHexField(std::string_view text) noexcept;

} // namespace quendal
