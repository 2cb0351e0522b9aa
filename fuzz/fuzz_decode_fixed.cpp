// Fuzz target for numeric input fields: arbitrary bytes with arbitrary
// decimals and scale factor, checked for acceptance and exact value bits
// against a slow model built another way. The model first squeezes the
// spaces out of the field and then matches the pieces with string
// operations; for the value it hands the digit string to strtod, which
// rounds any number of digits correctly, so D reaches double exactly as the
// rule wants, before the same product with 10^e and the cast to float.
// Outside the power table it folds the surplus exponent into the strtod
// string, which is the value the decoder defines there.
//
// The in-line decoding of plain fields (decodePlainField) is held to the
// same model, and must answer for exactly the plain fields.
//
// Input layout: byte 0 is d, byte 1 is k (as a signed byte), the rest is
// the field.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "recordio/decode_fixed.h"

namespace {

using recordio::DecodeStatus;

struct Expected {
  DecodeStatus status;
  std::uint32_t bits;
};

constexpr Expected INVALID{DecodeStatus::Invalid, 0};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isExponentLetter(char c) { return c != '\0' && std::strchr("EeDdQq", c) != nullptr; }

Expected signedZero(bool negative) { return {DecodeStatus::Ok, negative ? 0x80000000u : 0u}; }

Expected model(std::string field, std::uint8_t d, std::int8_t k) {
  field = field.substr(0, field.find('\0'));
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
  if (lower == "inf" || lower == "infinity") return {DecodeStatus::Ok, negative ? 0xFF800000u : 0x7F800000u};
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
    return {DecodeStatus::Ok, sign == '+' ? 0x7FC00000u : 0xFFC00000u};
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
  if (std::isinf(value)) return {DecodeStatus::Overflow, 0};
  if (negative) value = -value;
  return {DecodeStatus::Ok, std::bit_cast<std::uint32_t>(value)};
}

// The fields decodePlainField must answer for: at most 19 characters of
// blanks, one optional sign, then only digits and blanks, under a power of
// ten from 10^0 to 10^-9.
bool isPlainField(std::string_view field, std::uint8_t d, std::int8_t k) {
  const int scale = k + d;
  if (field.size() > 19 || scale < 0 || scale > 9) return false;
  std::size_t at = field.find_first_not_of(' ');
  if (at == std::string_view::npos) return true;
  if (field[at] == '+' || field[at] == '-') ++at;
  return field.find_first_not_of(" 0123456789", at) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t d = data[0];
  const auto k = static_cast<std::int8_t>(data[1]);
  const std::string field(reinterpret_cast<const char*>(data + 2), size - 2);

  const recordio::DecodeResult got = recordio::decodeFixedPoint(field, d, k);
  const Expected want = model(field, d, k);
  const std::uint32_t gotBits = std::bit_cast<std::uint32_t>(got.value);
  if (got.status != want.status || (want.status == DecodeStatus::Ok && gotBits != want.bits)) {
    std::fprintf(stderr, "field of %zu bytes, d=%u k=%d: status %d bits %08x, model status %d bits %08x\n",
                 field.size(), d, k, static_cast<int>(got.status), gotBits, static_cast<int>(want.status),
                 want.bits);
    std::abort();
  }

  // The in-line decoding reads the fuzzer's own buffer, which ends where
  // the field does, so a read past the field shows under the sanitizer.
  const std::string_view view(reinterpret_cast<const char*>(data + 2), size - 2);
  recordio::DecodeResult plain;
  const bool answered = recordio::decodePlainField(view, d, k, plain);
  const std::uint32_t plainBits = std::bit_cast<std::uint32_t>(plain.value);
  if (answered != isPlainField(view, d, k) ||
      (answered && (plain.status != DecodeStatus::Ok || want.status != DecodeStatus::Ok || plainBits != want.bits))) {
    std::fprintf(stderr, "field of %zu bytes, d=%u k=%d: in line %s bits %08x, model status %d bits %08x\n",
                 view.size(), d, k, answered ? "answered" : "declined", plainBits, static_cast<int>(want.status),
                 want.bits);
    std::abort();
  }
  return 0;
}
