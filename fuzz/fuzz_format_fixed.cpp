// SPDX-License-Identifier: MIT
// formatFixed over arbitrary float bits, widths 1 to 300, every number of
// decimals and every scale factor: the field must be exactly w characters,
// nothing may be written outside it, and it must equal the independent model
// of the tests (printf for k = 0, exact decimal rounding by hand otherwise).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/support/format_fixed_reference.h"
#include "recordio/conversion/format_fixed.h"

namespace {
constexpr int MAX_WIDTH = 300;
constexpr int GUARD = 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint32_t bits;
  std::memcpy(&bits, data, sizeof bits);
  const int w = 1 + (data[4] | (data[5] << 8)) % MAX_WIDTH;
  const auto d = static_cast<std::uint8_t>(data[6]);
  const auto k = static_cast<std::int8_t>(data[7]);
  float value;
  std::memcpy(&value, &bits, sizeof value);

  char buf[MAX_WIDTH + 2 * GUARD];
  std::memset(buf, '#', sizeof buf);
  char* field = buf + GUARD;
  recordio::formatFixed(value, w, d, k, field);
  for (int i = 0; i < GUARD; ++i) {
    if (field[-1 - i] != '#' || field[w + i] != '#') std::abort();
  }
  const std::string want = testsupport::referenceField(value, w, d, k);
  if (want.size() != static_cast<std::size_t>(w) || want.compare(0, want.size(), field, want.size()) != 0) {
    std::abort();
  }
  return 0;
}
