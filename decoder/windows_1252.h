#pragma once

// Windows-1252, the code page of logs written on Windows: it is Latin-1 (the
// first 256 Unicode code points) except for the bytes 0x80..0x9F.

#include <array>

namespace quendal {

// The characters of the bytes 0x80..0x9F, in byte order. Windows-1252 leaves
// five of them unassigned (0x81, 0x8D, 0x8F, 0x90 and 0x9D); 0 marks those,
// and each user of the table says what it makes of them.
inline constexpr std::array<char16_t, 32> kWindows1252High{
    u'\u20AC', 0,         u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', 0,         u'\u017D', 0,
    0,         u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', 0,         u'\u017E', u'\u0178',
};
static_assert(kWindows1252High[0x80 - 0x80] == u'\u20AC' &&
              kWindows1252High[0x9F - 0x80] == u'\u0178');
static_assert(kWindows1252High[0x81 - 0x80] == 0 && kWindows1252High[0x8D - 0x80] == 0 &&
              kWindows1252High[0x8F - 0x80] == 0 && kWindows1252High[0x90 - 0x80] == 0 &&
              kWindows1252High[0x9D - 0x80] == 0);

} // namespace quendal
