// SPDX-License-Identifier: MIT
// Test support: the sample velocity tables and their merge in examples/, as
// the tests start from them, and the few facts of the input layout that the
// tests use to damage a table at a chosen place.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

using Lines = std::vector<std::string>;
using Tables = std::array<std::string, 5>;  // the contents of units 11 to 15

// The sample tables' file names in examples/, for units 11 to 15.
extern const char* const SAMPLE_NAMES[5];

// The path of a file in examples/.
std::string examplePath(const std::string& name);

// The five sample tables' bytes, read once.
const Tables& sampleTables();

// The bytes of examples/merged.dat, the merge of the sample tables.
const std::string& sampleMerged();

// The lines, each followed by ending.
std::string joinLines(const Lines& lines, const char* ending = "\n");

// The 0-based line index of data line k (1..6) of row block p (1..42).
std::size_t dataLine(int p, int k);

}  // namespace testsupport
