// SPDX-License-Identifier: MIT
// Coefficients rise with velocity, so where two tables of neighbouring
// velocities differ, the later one is mostly the higher. A pair where it is
// lower at more than half of those points is out of order; if exchanging
// one pair of tables puts every neighbour in order, those two are named,
// otherwise each pair out of order is. Points where either value is NaN
// take no part, and so do tables that are not read whole or are UTF-16,
// whose values the merge reads as zeros.
#include "check/table_order.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "merge/input_table.h"

namespace check {
namespace {

struct Comparison {
  int lower = 0;   // points where the second table is below the first
  int differ = 0;  // points where the two differ
};

Comparison compare(const merge::TableRows& first, const merge::TableRows& second) {
  Comparison c;
  for (int p = 0; p < merge::NP; ++p) {
    for (int t = 0; t < merge::NT; ++t) {
      const float a = first[p][t];
      const float b = second[p][t];
      if (std::isnan(a) || std::isnan(b) || a == b) continue;
      ++c.differ;
      if (b < a) ++c.lower;
    }
  }
  return c;
}

// Equal values bit for bit: the same NaNs, and zeros of the same sign.
bool sameValues(const merge::TableRows& first, const merge::TableRows& second) {
  for (int p = 0; p < merge::NP; ++p) {
    for (int t = 0; t < merge::NT; ++t) {
      if (std::bit_cast<std::uint32_t>(first[p][t]) != std::bit_cast<std::uint32_t>(second[p][t])) return false;
    }
  }
  return true;
}

bool outOfOrder(Comparison c) { return 2 * c.lower > c.differ; }

std::string kms(int v) { return std::to_string(merge::VELOCITIES_KMS[v]) + " km/s"; }

void checkTwins(const CheckedTable (&tables)[merge::NV]) {
  for (int j = 1; j < merge::NV; ++j) {
    if (!tables[j].reading->comparable()) continue;
    for (int i = 0; i < j; ++i) {
      if (!tables[i].reading->comparable()) continue;
      if (!sameValues(tables[i].reading->rows, tables[j].reading->rows)) continue;
      reportTableWarning(*tables[j].findings, {},
                         "its values equal those of " + tables[i].findings->file + ", given for " + kms(i) +
                             "; this one is given for " + kms(j));
      break;
    }
  }
}

void checkNamedVelocities(const CheckedTable (&tables)[merge::NV]) {
  for (int v = 0; v < merge::NV; ++v) {
    const NamedVelocity* first = nullptr;
    int others = 0;
    for (const NamedVelocity& named : tables[v].reading->velocities) {
      if (named.kms == merge::VELOCITIES_KMS[v]) continue;
      if (first == nullptr) {
        first = &named;
      } else {
        ++others;
      }
    }
    if (first == nullptr) continue;
    std::string message = "the table names " + first->text + " KM/S, but unit " +
                          std::to_string(merge::inputUnit(v + 1)) + " is the table for " + kms(v);
    if (others != 0) message += " (and so do " + std::to_string(others) + " more of its lines)";
    reportTableWarning(*tables[v].findings, first->place, message);
  }
}

void checkRise(const CheckedTable (&tables)[merge::NV]) {
  for (const CheckedTable& table : tables) {
    if (!table.reading->comparable()) return;
  }
  Comparison pairs[merge::NV][merge::NV];
  for (int i = 0; i < merge::NV; ++i) {
    for (int j = 0; j < merge::NV; ++j) {
      if (i != j) pairs[i][j] = compare(tables[i].reading->rows, tables[j].reading->rows);
    }
  }
  int firstOut = -1;
  for (int k = 0; k + 1 < merge::NV && firstOut < 0; ++k) {
    if (outOfOrder(pairs[k][k + 1])) firstOut = k;
  }
  if (firstOut < 0) return;

  std::vector<std::pair<int, int>> exchanges;
  for (int a = 0; a < merge::NV; ++a) {
    for (int b = a + 1; b < merge::NV; ++b) {
      int order[merge::NV];
      for (int k = 0; k < merge::NV; ++k) order[k] = k;
      std::swap(order[a], order[b]);
      bool rises = true;
      for (int k = 0; k + 1 < merge::NV; ++k) rises = rises && !outOfOrder(pairs[order[k]][order[k + 1]]);
      if (rises) exchanges.emplace_back(a, b);
    }
  }
  const auto lowerThan = [&](int k) {
    const Comparison c = pairs[k][k + 1];
    return "lower than those of " + tables[k].findings->file + " (" + kms(k) + ") at " + std::to_string(c.lower) +
           " of the " + std::to_string(c.differ) + " grid points where the two differ";
  };
  if (exchanges.size() == 1) {
    const auto [a, b] = exchanges.front();
    reportTableWarning(*tables[a].findings, {},
                       tables[a].findings->file + " and " + tables[b].findings->file +
                           " look swapped: as given, the coefficients of " + tables[firstOut + 1].findings->file +
                           " (" + kms(firstOut + 1) + ") are " + lowerThan(firstOut) +
                           "; exchanged, they rise with velocity");
    return;
  }
  for (int k = 0; k + 1 < merge::NV; ++k) {
    if (outOfOrder(pairs[k][k + 1]))
      reportTableWarning(*tables[k + 1].findings, {}, "the coefficients are " + lowerThan(k));
  }
}

}  // namespace

void checkTableOrder(const CheckedTable (&tables)[merge::NV]) {
  checkTwins(tables);
  checkNamedVelocities(tables);
  checkRise(tables);
}

}  // namespace check
