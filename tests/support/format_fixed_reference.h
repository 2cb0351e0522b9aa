// SPDX-License-Identifier: MIT
// An independent model of a fixed-point output field, for checking
// recordio::formatFixed in tests, the fuzz target and the exhaustive sweep.
//
// It shares no code with the formatter and is written for plainness, not
// speed: strings throughout. The rounded magnitude comes from the C library's
// printf, which rounds the exact binary value to nearest, ties to even; with a
// scale factor the rounding is done here by hand on the exact decimal
// expansion (printf with enough decimals to lose nothing), so that no step
// goes through a wider binary type.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace testsupport {

// A rounded magnitude split at the point: intPart has no leading zeros and is
// "0" for values below 1; fracPart has exactly the requested decimals.
struct RoundedText {
  std::string intPart;
  std::string fracPart;
};

inline std::string printfFixed(double magnitude, int decimals) {
  char buf[600];
  const int len = std::snprintf(buf, sizeof buf, "%.*f", decimals, magnitude);
  return std::string(buf, static_cast<std::size_t>(len));
}

inline RoundedText splitAtPoint(const std::string& text) {
  const auto point = text.find('.');
  if (point == std::string::npos) return {text, ""};
  return {text.substr(0, point), text.substr(point + 1)};
}

// |value| rounded to d decimals by printf.
inline RoundedText roundedByPrintf(float value, int d) {
  return splitAtPoint(printfFixed(std::fabs(static_cast<double>(value)), d));
}

// |value| * 10^k rounded to d decimals, ties to even, by hand on the exact
// decimal expansion of the float (150 decimals hold every float exactly).
inline RoundedText roundedExactly(float value, int d, int k) {
  const RoundedText exact = splitAtPoint(printfFixed(std::fabs(static_cast<double>(value)), 150));
  std::string digits = exact.intPart + exact.fracPart;
  long point = static_cast<long>(exact.intPart.size()) + k;  // digits before the point
  if (point < 0) {
    digits.insert(0, static_cast<std::size_t>(-point), '0');
    point = 0;
  }
  const long cut = point + d;
  if (cut > static_cast<long>(digits.size())) digits.append(static_cast<std::size_t>(cut) - digits.size(), '0');

  std::string kept = digits.substr(0, static_cast<std::size_t>(cut));
  const std::string rest = digits.substr(static_cast<std::size_t>(cut));
  bool up = false;
  if (!rest.empty()) {
    const bool tailIsZero = rest.find_first_not_of('0', 1) == std::string::npos;
    const bool keptOdd = !kept.empty() && (kept.back() - '0') % 2 == 1;
    up = rest[0] > '5' || (rest[0] == '5' && (!tailIsZero || keptOdd));
  }
  if (up) {
    long i = static_cast<long>(kept.size()) - 1;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      kept.insert(kept.begin(), '1');
      ++point;
    } else {
      ++kept[static_cast<std::size_t>(i)];
    }
  }
  std::string intPart = kept.substr(0, static_cast<std::size_t>(point));
  const auto firstNonZero = intPart.find_first_not_of('0');
  intPart = firstNonZero == std::string::npos ? "0" : intPart.substr(firstNonZero);
  return {intPart, kept.substr(static_cast<std::size_t>(point))};
}

inline std::string padLeft(const std::string& text, int w) {
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

// The field for a finite value, given its rounded magnitude.
inline std::string layOutField(bool negative, const RoundedText& r, int w, int d) {
  const int n = r.intPart == "0" ? 0 : static_cast<int>(r.intPart.size());
  int needed = n + 1 + d;
  if (negative) needed += 1;
  if (n == 0 && d == 0) needed += 1;
  if (needed > w) return std::string(static_cast<std::size_t>(w), '*');
  std::string text = negative ? "-" : "";
  if (n > 0) text += r.intPart;
  else if (d == 0 || w > needed) text += "0";
  text += ".";
  text += r.fracPart;
  return padLeft(text, w);
}

// The whole field: exactly what formatFixed(value, w, d, k) must write.
inline std::string referenceField(float value, int w, int d, int k) {
  if (std::isnan(value)) return w < 3 ? std::string(static_cast<std::size_t>(w), '*') : padLeft("NaN", w);
  const bool negative = std::signbit(value) && value != 0.0f;
  if (std::isinf(value)) {
    const std::string sign = negative ? "-" : "";
    const int s = negative ? 1 : 0;
    if (w >= 8 + s) return padLeft(sign + "Infinity", w);
    if (w >= 3 + s) return padLeft(sign + "Inf", w);
    return std::string(static_cast<std::size_t>(w), '*');
  }
  const RoundedText r = k == 0 ? roundedByPrintf(value, d) : roundedExactly(value, d, k);
  return layOutField(negative, r, w, d);
}

}  // namespace testsupport
