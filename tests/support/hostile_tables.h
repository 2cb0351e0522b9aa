// SPDX-License-Identifier: MIT
// Test support: hostile input tables, each a sample table (examples/) with
// garbage in it or in its place, for checking a reader against the rules of
// the table and field layout on input no one would write. Each generator
// gives the same cases, in the same order, on every platform; a case
// replaces one of the five tables and leaves the other four as the samples.
#pragma once

#include <string>
#include <vector>

#include "support/sample_tables.h"

namespace testsupport {

struct HostileTable {
  std::string what;   // names the case in a failure
  int v = 0;          // which table it replaces: 0..4 for units 11..15
  std::string table;  // the bytes of that table

  // The five tables of the case.
  Tables tables() const;
};

// Random bytes of sizes from none to beyond a read buffer's first fills, in
// the place of the first and of the last table.
std::vector<HostileTable> randomByteTables();

// A few bytes of one sample table replaced, inserted or deleted, or the
// table cut short, mostly in its data lines; the bytes drawn from those that
// matter to the record and field rules.
std::vector<HostileTable> mutatedSampleTables();

// A hostile byte in every column of a few data lines, and a carriage return
// put before each column: in a skipped column it is never looked at; before
// a number a carriage return is white space and a NUL an early end of the
// field; inside or after a number it breaks the field, but for a NUL; a
// carriage return last on the line belongs to the line end, which shows on
// a line that ends inside a field. 0x1A and high bytes act alike in every
// field, so the first three fields show them.
std::vector<HostileTable> hostileBytesInDataLines();

// End-of-file marks (a line of 0x1A) in every kind of line, empty files and
// tables of empty lines, lines of NULs, blanks, commas or high bytes, and a
// last line without its line feed, all in the third table.
std::vector<HostileTable> endOfFileAndOddLines();

}  // namespace testsupport
