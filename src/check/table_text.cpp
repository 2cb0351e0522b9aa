// SPDX-License-Identifier: MIT
// Hand-written scans: each reads a few bytes left to right, and a regular
// expression or a locale would cost more to read than the loop.
#include "check/table_text.h"

#include <charconv>
#include <system_error>

namespace check {

// The scan fixes the extent first and from_chars then converts just that span, so an exponent is
// left unread: "1.5e3" gives 1.5 and length 3. A lone sign or point, or a number outside double's
// range, returns 0.
std::size_t numberAt(std::string_view text, double& value) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  bool digit = false;
  bool point = false;
  for (; at < text.size(); ++at) {
    if (isDigit(text[at])) {
      digit = true;
    } else if (text[at] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digit) return 0;
  // from_chars accepts a leading minus but no plus, so the plus is stepped over here; the returned
  // length still counts it.
  const std::size_t skip = text[0] == '+' ? 1 : 0;
  if (std::from_chars(text.data() + skip, text.data() + at, value).ec != std::errc{}) return 0;
  return at;
}

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Only text is folded to lower case, so a capital in word can never match. An empty word matches
// at 0.
std::size_t findWord(std::string_view text, std::string_view word) {
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < word.size() && lower(text[at + i]) == word[i]) ++i;
    if (i == word.size()) return at;
  }
  return std::string_view::npos;
}

std::size_t skipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

// Only the first "log p" is tried, and blanks may stand before its "=".
std::size_t findBlockHead(std::string_view text) {
  const std::size_t name = findWord(text, "log p");
  if (name == std::string_view::npos) return name;
  const std::size_t at = skipBlanks(text, name + 5);
  return at < text.size() && text[at] == '=' ? name : std::string_view::npos;
}

bool looksUtf16(std::string_view line) {
  if (line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF")) return true;
  // A single character would otherwise pass, since no odd position exists to clear oddNul.
  if (line.size() < 2) return false;
  bool evenNul = true;
  bool oddNul = true;
  // Without this, an empty or all-NUL line would leave both flags set and count as UTF-16.
  bool other = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\0') continue;
    other = true;
    (i % 2 == 0 ? evenNul : oddNul) = false;
  }
  return other && (evenNul || oddNul);
}

// For "3-180" the mantissa stops at the minus and asExponent becomes "3E-180". For "--318" the
// first minus is the sign and the second ends the mantissa at once, giving afterSign and "-E-318".
LateSign findLateSign(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  LateSign late;
  std::string mantissa;
  bool sign = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    sign = true;
    if (text[at] == '-') mantissa += '-';
    ++at;
  }
  bool digits = false;
  for (; at < text.size(); ++at) {
    if (isDigit(text[at]) || text[at] == '.') {
      digits = true;
      late.onlyPoint = late.onlyPoint && text[at] == '.';
      mantissa += text[at];
    } else if (text[at] != ' ') {
      break;
    }
  }
  // On this return asExponent is empty, and onlyPoint is still true if no digit was met, so it
  // means something only together with afterDigits.
  if (at == text.size() || (text[at] != '+' && text[at] != '-')) return late;
  late.afterDigits = digits;
  late.afterSign = !digits && sign;
  std::string exponent;
  for (; at < text.size(); ++at) {
    if (text[at] != ' ') exponent += text[at];
  }
  late.asExponent = mantissa + "E" + exponent;
  return late;
}

bool endsInBareExponent(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  bool mantissa = false;
  std::size_t at = 0;
  for (; at < text.size(); ++at) {
    // Setting bit 0x20 folds ASCII capitals, so E, D and Q match too.
    const char lower = static_cast<char>(text[at] | 0x20);
    if (isDigit(text[at]) || text[at] == '.') {
      mantissa = true;
    } else if (lower == 'e' || lower == 'd' || lower == 'q') {
      break;
    }
  }
  if (!mantissa || at == text.size()) return false;
  // Signs and blanks after the letter don't count as an exponent: "1e+ " is bare, "1e+0" is not.
  for (++at; at < text.size(); ++at) {
    if (isDigit(text[at])) return false;
  }
  return true;
}

}  // namespace check
