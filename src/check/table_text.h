// SPDX-License-Identifier: MIT
// Reading a table's text beside the merge: plain numbers and words in the
// lines it skips (block heads, labels, velocities), and the shapes of a
// field's text that the merge reads without a word but seldom means (a
// sign that starts an exponent) or of a line that is no table at all
// (UTF-16). Nothing here decides what the merge reads: the values come
// from the read loop.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace check {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number written with digits, at most one point and an optional sign, at
// the start of text; its length, or 0 when there is none.
std::size_t numberAt(std::string_view text, double& value);

// The offset of word (lower case) in text in any mix of case, or npos.
std::size_t findWord(std::string_view text, std::string_view word);

std::size_t skipBlanks(std::string_view text, std::size_t at);

// The offset of "LOG P" followed by "=" in text, or npos.
std::size_t findBlockHead(std::string_view text);

// Whether a first line is UTF-16: a byte-order mark at its start, or NULs
// in every other byte (the high bytes of ASCII characters).
bool looksUtf16(std::string_view line);

// A sign after a field's mantissa starts an exponent ("3-180" is 3E-180),
// and a second sign right after the first starts one with no mantissa at
// all ("--318" is 0). What the field holds up to a NUL, its sign, digits,
// points and blanks are scanned as the decoder reads them; an exponent
// letter or a special value ends the scan with nothing found.
struct LateSign {
  bool afterDigits = false;  // or after a point
  bool onlyPoint = true;     // the mantissa is a point without digits
  bool afterSign = false;
  std::string asExponent;  // the mantissa, E and the exponent, blanks left out
};
LateSign findLateSign(std::string_view text);

// An exponent letter (E, D or Q) after a mantissa with no exponent digits
// after it ("  1e "): the decoder takes such a field at face value, so no
// scale factor applies to it. What the field holds up to a NUL is scanned.
bool endsInBareExponent(std::string_view text);

}  // namespace check
