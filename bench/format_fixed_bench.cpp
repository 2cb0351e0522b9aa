// SPDX-License-Identifier: MIT
// One fixed-point output field at each shape of the merged table (5.2, 7.3,
// 9.5, 8.3) over values shaped like the table's (logarithms of a few units
// with some zeros and exact ones), beside two baselines in the same run:
// snprintf with the same width and precision into a fixed buffer, and the
// bare std::to_chars conversion with the precision (no field rules at all).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "recordio/conversion/format_fixed.h"

namespace {

const std::vector<float>& typicalValues() {
  static const std::vector<float> values = [] {
    std::vector<float> v;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> logs(-9.0f, 9.0f);
    for (int i = 0; i < 4096; ++i) {
      if (i % 8 == 0) v.push_back(0.0f);
      else if (i % 8 == 1) v.push_back(1.0f);
      else v.push_back(logs(random));
    }
    return v;
  }();
  return values;
}

void FormatFixed(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto d = static_cast<std::uint8_t>(state.range(1));
  const auto& values = typicalValues();
  char field[32];
  std::size_t i = 0;
  for (auto _ : state) {
    recordio::formatFixed(values[i], w, d, 0, field);
    benchmark::DoNotOptimize(field);
    benchmark::ClobberMemory();
    i = (i + 1) % values.size();
  }
}

void Snprintf(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int d = static_cast<int>(state.range(1));
  const auto& values = typicalValues();
  char field[32];
  std::size_t i = 0;
  for (auto _ : state) {
    std::snprintf(field, sizeof field, "%*.*f", w, d, static_cast<double>(values[i]));
    benchmark::DoNotOptimize(field);
    benchmark::ClobberMemory();
    i = (i + 1) % values.size();
  }
}

void ToChars(benchmark::State& state) {
  const int d = static_cast<int>(state.range(1));
  const auto& values = typicalValues();
  char field[32];
  std::size_t i = 0;
  for (auto _ : state) {
    auto r = std::to_chars(field, field + sizeof field, static_cast<double>(values[i]), std::chars_format::fixed, d);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::ClobberMemory();
    i = (i + 1) % values.size();
  }
}

void shapes(benchmark::internal::Benchmark* b) {
  for (const auto& [w, d] : {std::pair{5, 2}, {7, 3}, {9, 5}, {8, 3}}) b->Args({w, d});
}

BENCHMARK(FormatFixed)->Apply(shapes);
BENCHMARK(Snprintf)->Apply(shapes);
BENCHMARK(ToChars)->Apply(shapes);

}  // namespace
