// Numeric input fields: the grammar and value of one fixed-point field under
// decimals d and scale factor k. A pure conversion: it never allocates and
// reports failure as a status, which the read transfer turns into error 64.
#pragma once

#include <cstdint>
#include <string_view>

namespace recordio {

enum class DecodeStatus : std::uint8_t { Ok, Invalid, Overflow };

struct DecodeResult {
  float value = 0.0f;
  DecodeStatus status = DecodeStatus::Ok;
};

// Takes a field of any length. Invalid when the text breaks the grammar;
// Overflow when the value rounds to infinity (the value then holds that
// infinity with the field's sign).
DecodeResult decodeFixedPoint(std::string_view text, std::uint8_t d, std::int8_t k) noexcept;

}  // namespace recordio
