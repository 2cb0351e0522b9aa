// SPDX-License-Identifier: MIT
#include "support/sample_tables.h"

#include "merge/input_table.h"
#include "support/child_process.h"

namespace testsupport {

// Loads the example files and turns them to and from lines for the tests. The order of these names
// sets the table index used throughout, so v = 0 is the first name. sampleTables and sampleMerged
// read their files on the first call and then return the same object.
const char* const SAMPLE_NAMES[5] = {"v0kms.dat", "v1kms.dat", "v2kms.dat", "v4kms.dat", "v8kms.dat"};

std::string examplePath(const std::string& name) { return std::string(OPACITY_EXAMPLES_DIR) + "/" + name; }

const Tables& sampleTables() {
  static const Tables tables = [] {
    Tables t;
    for (std::size_t v = 0; v < t.size(); ++v) t[v] = readFile(examplePath(SAMPLE_NAMES[v]));
    return t;
  }();
  return tables;
}

const std::string& sampleMerged() {
  static const std::string merged = readFile(examplePath("merged.dat"));
  return merged;
}

std::string joinLines(const Lines& lines, const char* ending) {
  std::string text;
  for (const auto& line : lines) text += line + ending;
  return text;
}

std::size_t dataLine(int p, int k) {
  // p counts from 1: p = 1 with k = 0 gives HEADER_LINES, the index just after the header.
  return static_cast<std::size_t>(merge::HEADER_LINES + merge::LINES_PER_ROW * (p - 1) + k);
}

}  // namespace testsupport
