// SPDX-License-Identifier: MIT
// Fuzz target for numeric input fields: arbitrary bytes with arbitrary
// decimals and scale factor, checked for acceptance and exact value bits
// against the slow field model built another way (tests/support).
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

#include "recordio/conversion/decode_fixed.h"
#include "../tests/support/field_model.h"

namespace {

using recordio::DecodeStatus;
using Expected = testsupport::ModelValue;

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
  const Expected want = testsupport::modelField(field, d, k);
  const std::uint32_t gotBits = std::bit_cast<std::uint32_t>(got.value);
  if (got.status != want.status || (want.status == DecodeStatus::Ok && gotBits != want.bits)) {
    std::fprintf(stderr, "field of %zu bytes, d=%u k=%d: status %d bits %08x, model status %d bits %08x\n",
                 field.size(), d, k, static_cast<int>(got.status), gotBits, static_cast<int>(want.status), want.bits);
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
