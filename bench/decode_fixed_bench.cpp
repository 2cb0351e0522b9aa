// SPDX-License-Identifier: MIT
// Numeric field decoding on the input tables' own kind of field (width 5,
// no decimals, scale factor 3), beside std::from_chars on the same digits
// without their blanks, in the same run. from_chars to int is the floor for
// reading the digits at all; from_chars to float adds a decimal-to-binary
// conversion like ours, though without the scale factor. decodePlainField,
// the read transfer's in-line step for such fields, is timed beside
// decodeFixedPoint. A long field and one below the power table show the
// cost of the rare path through std::from_chars.
#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <string_view>

#include "recordio/conversion/decode_fixed.h"

namespace {

constexpr std::string_view FIELDS[] = {"-3456", "  250", " 1234", "12345", "    0", " -987", "-1000", "  -12"};
constexpr std::string_view DIGITS[] = {"-3456", "250", "1234", "12345", "0", "-987", "-1000", "-12"};
constexpr std::size_t COUNT = std::size(FIELDS);

void decodeTableFields(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string_view field : FIELDS) {
      benchmark::DoNotOptimize(recordio::decodeFixedPoint(field, 0, 3));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(COUNT));
}
BENCHMARK(decodeTableFields);

// The read transfer's in-line step on the same fields.
void decodeTableFieldsInLine(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string_view field : FIELDS) {
      recordio::DecodeResult result;
      benchmark::DoNotOptimize(recordio::decodePlainField(field, 0, 3, result));
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(COUNT));
}
BENCHMARK(decodeTableFieldsInLine);

void fromCharsInt(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string_view digits : DIGITS) {
      int value = 0;
      benchmark::DoNotOptimize(std::from_chars(digits.data(), digits.data() + digits.size(), value));
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(COUNT));
}
BENCHMARK(fromCharsInt);

void fromCharsFloat(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string_view digits : DIGITS) {
      float value = 0;
      benchmark::DoNotOptimize(std::from_chars(digits.data(), digits.data() + digits.size(), value));
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(COUNT));
}
BENCHMARK(fromCharsFloat);

void decodeLongField(benchmark::State& state) {
  const std::string field = "3.14159265358979323846264338327950288419716939937510E0";
  for (auto _ : state) benchmark::DoNotOptimize(recordio::decodeFixedPoint(field, 0, 3));
}
BENCHMARK(decodeLongField);

void decodeBelowTable(benchmark::State& state) {
  const std::string field = "123456789012345678901234567890E-70";
  for (auto _ : state) benchmark::DoNotOptimize(recordio::decodeFixedPoint(field, 0, 3));
}
BENCHMARK(decodeBelowTable);

}  // namespace
