// SPDX-License-Identifier: MIT
// An independent model of a numeric input field, for checking the read
// cursor and the decoder in tests and fuzz targets: where a field is cut
// from its record (ModelCursor) and what its text is worth (modelField).
// Written from the field rules alone, another way than the code under test:
// the text is squeezed free of its spaces first and then matched with string
// operations; the digits go to strtod, which rounds any number of them
// correctly, so the digit value D reaches double exactly as the rule wants,
// before the same product with the double nearest to 10^e and the cast to
// float. Outside the power table (10^-47 to 10^47) the surplus exponent is
// folded into the strtod string, which is the value the decoder defines
// there; the decoder is the reference for that choice.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "recordio/conversion/decode_fixed.h"

namespace testsupport {

// The status of a field and, when it is Ok, the bits of its value.
struct ModelValue {
  recordio::DecodeStatus status;
  std::uint32_t bits;
};

namespace fieldmodel {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline bool isExponentLetter(char c) { return c != '\0' && std::strchr("EeDdQq", c) != nullptr; }

inline ModelValue signedZero(bool negative) { return {recordio::DecodeStatus::Ok, negative ? 0x80000000u : 0u}; }

inline constexpr ModelValue INVALID{recordio::DecodeStatus::Invalid, 0};

}  // namespace fieldmodel

// The value of a field under decimals d and scale factor k.
inline ModelValue modelField(std::string_view text, std::uint8_t d, std::int8_t k) {
  using fieldmodel::INVALID;
  using fieldmodel::isDigit;
  using fieldmodel::isExponentLetter;
  using fieldmodel::signedZero;
  std::string field(text.substr(0, text.find('\0')));
  const std::size_t first = field.find_first_not_of(" \t\n\v\f\r");
  if (first == std::string::npos) return signedZero(false);
  std::string rest = field.substr(first);
  char sign = 0;
  if (rest[0] == '+' || rest[0] == '-') {
    sign = rest[0];
    rest.erase(0, 1);
  }
  const bool negative = sign == '-';

  // Spaces count everywhere except inside a NaN's parentheses.
  const std::size_t open = rest.find('(');
  if (open != std::string::npos) {
    const std::size_t close = rest.find(')', open);
    const std::string inside = rest.substr(open, close == std::string::npos ? std::string::npos : close - open);
    if (inside.find(' ') != std::string::npos) return INVALID;
  }
  const bool endsInLetter = !rest.empty() && isExponentLetter(rest.back());
  std::string compact;
  for (const char c : rest) {
    if (c == ' ') continue;
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return INVALID;
    compact += c;
  }

  std::string lower = compact;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "inf" || lower == "infinity") {
    return {recordio::DecodeStatus::Ok, negative ? 0xFF800000u : 0x7F800000u};
  }
  if (lower.rfind("nan", 0) == 0) {
    const std::string tail = lower.substr(3);
    bool ok = tail.empty();
    if (tail.size() >= 2 && tail.front() == '(' && tail.back() == ')') {
      ok = true;
      for (std::size_t i = 1; i + 1 < tail.size(); ++i) {
        const char c = tail[i];
        if (!isDigit(c) && !(c >= 'a' && c <= 'z') && c != '_') ok = false;
      }
    }
    if (!ok) return INVALID;
    return {recordio::DecodeStatus::Ok, sign == '+' ? 0x7FC00000u : 0xFFC00000u};
  }

  // Mantissa: the longest run of digits with at most one point.
  std::size_t at = 0;
  std::string digits;
  bool point = false;
  std::size_t afterPoint = 0;
  for (; at < compact.size(); ++at) {
    const char c = compact[at];
    if (isDigit(c)) {
      digits += c;
      afterPoint += point ? 1 : 0;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  const bool anyDigit = !digits.empty();

  std::string exponentPart = compact.substr(at);
  bool exponentPresent = false;
  bool exponentNegative = false;
  std::string exponentDigits;
  if (exponentPart.size() == 1 && isExponentLetter(exponentPart[0]) && endsInLetter) {
    exponentPart.clear();  // a letter at the very end of the field is ignored
  }
  if (!exponentPart.empty()) {
    std::size_t j = 0;
    if (isExponentLetter(exponentPart[0])) {
      j = 1;
      if (j < exponentPart.size() && (exponentPart[j] == '+' || exponentPart[j] == '-')) {
        exponentNegative = exponentPart[j] == '-';
        ++j;
      }
    } else if (exponentPart[0] == '+' || exponentPart[0] == '-') {
      exponentNegative = exponentPart[0] == '-';
      j = 1;
    } else {
      return INVALID;
    }
    exponentPresent = true;
    exponentDigits = exponentPart.substr(j);
    for (const char c : exponentDigits) {
      if (!isDigit(c)) return INVALID;
    }
  }

  const std::size_t firstNonzero = digits.find_first_not_of('0');
  if (firstNonzero == std::string::npos) return signedZero(negative && anyDigit);
  digits = digits.substr(firstNonzero);

  long long x = 0;
  const std::size_t exponentStart = exponentDigits.find_first_not_of('0');
  if (exponentStart != std::string::npos) {
    const std::string significant = exponentDigits.substr(exponentStart);
    x = significant.size() > 12 ? 10'000'000'000'000LL : std::stoll(significant);
  }
  if (exponentNegative) x = -x;
  const long long f = point ? static_cast<long long>(afterPoint) : d;
  const long long e = (exponentPresent ? x : -static_cast<long long>(k)) - f;
  const long long tableExponent = e < -47 ? -47 : (e > 47 ? 47 : e);
  const std::string mantissaText = digits + "e" + std::to_string(e - tableExponent);
  const std::string powerText = "1e" + std::to_string(tableExponent);
  const double mantissa = std::strtod(mantissaText.c_str(), nullptr);
  const double power = std::strtod(powerText.c_str(), nullptr);
  float value = static_cast<float>(mantissa * power);
  if (std::isinf(value)) return {recordio::DecodeStatus::Overflow, 0};
  if (negative) value = -value;
  return {recordio::DecodeStatus::Ok, std::bit_cast<std::uint32_t>(value)};
}

// The columns of one record as a read transfer moves over them: a field
// ends early at a comma, which it consumes; one that runs past the record's
// end is completed with blanks, and so is every field after it.
struct ModelCursor {
  std::string_view record;
  std::size_t position = 0;

  void skip(std::size_t n) { position = std::min(position + n, record.size()); }

  // The field is made of at most w bytes of the record, a bound that the
  // optimiser follows into modelField's searches of it.
  std::string take(std::size_t w) {
    const std::string_view available = record.substr(position, w);
    if (const std::size_t comma = available.find(','); comma != std::string_view::npos) {
      position += comma + 1;
      return std::string(available.substr(0, comma));
    }
    position += available.size();
    std::string field(w, ' ');
    available.copy(field.data(), available.size());
    return field;
  }
};

}  // namespace testsupport
