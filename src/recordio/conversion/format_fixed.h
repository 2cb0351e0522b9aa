// SPDX-License-Identifier: MIT
// Fixed-point output fields: a single-precision value times 10^k, exactly
// rounded to d decimals (nearest, ties to even, on the stored binary value),
// right-justified in exactly w characters, or w asterisks when it does not
// fit. NaN and the infinities have their own texts.
#pragma once

#include <cstdint>

namespace recordio {

// Writes exactly w characters (w >= 1) to out; never allocates.
void formatFixed(float value, std::int32_t w, std::uint8_t d, std::int8_t k, char* out) noexcept;

}  // namespace recordio
