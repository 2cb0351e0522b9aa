// SPDX-License-Identifier: MIT
// Checking one input table: it is read as the merge reads it, with the same
// 54 transfers, but watched, so that every field that is no number is
// reported with its place and the reason the merge refuses it, reading goes
// on after it, and a table that ends early says where and what was still
// expected. Fields the merge accepts but seldom means (a comma, a point,
// values the merged table cannot show) and block heads or labels that
// disagree with the built-in grid are warnings. The values read and the
// velocities the table names are kept for the checks across tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/findings.h"
#include "merge/input_table.h"

namespace check {

// "N KM/S" in a header line or a block head.
struct NamedVelocity {
  Place place;
  std::string text;  // the number as written
  double kms = 0.0;
};

struct TableReading {
  bool readable = false;  // opened, and no read failed
  bool complete = false;  // all 54 transfers ended without an error
  std::vector<NamedVelocity> velocities;
  merge::TableRows rows{};
};

// Reads the file read-only and reports on findings; a file that cannot be
// opened or read is reported on standard error with the system's reason.
void checkTable(const char* path, Findings& findings, TableReading& reading);

}  // namespace check
