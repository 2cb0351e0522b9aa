// SPDX-License-Identifier: MIT
// Checking one input table: it is read as the merge reads it, with the same
// 54 transfers, but watched, so that every field that is no number is
// reported with its place and the reason the merge refuses it, reading goes
// on after it, and a table that ends early says where, what was still
// expected and, where the file's end shows it, why. What the merge accepts
// but reads wrong is a warning that says what the merge reads there: a
// field cut short by a comma or a NUL, a point that is scaled, a sign that
// starts an exponent, values the merged table cannot show, a line shifted
// into the columns the merge skips, a line too short for its fields, a
// UTF-16 file; so are block heads or labels that disagree with the built-in
// grid. The values read and the velocities the table names are kept for the
// checks across tables.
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
  bool utf16 = false;     // the merge reads its bytes one by one, every value as 0
  std::vector<NamedVelocity> velocities;
  merge::TableRows rows{};

  // Whether its values take part in the comparisons of the tables.
  bool comparable() const { return complete && !utf16; }
};

// Reads the file (standard input where path is null) read-only and reports
// on findings, whose file is the name to show; a file that cannot be opened
// or read is reported on standard error with the system's reason.
void checkTable(const char* path, Findings& findings, TableReading& reading);

}  // namespace check
