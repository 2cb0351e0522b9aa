// SPDX-License-Identifier: MIT
// An independent model of how a file's bytes fall into records, for checking
// the record input layer in tests and the fuzz target: split at line feeds,
// the last piece a record when not empty, one carriage return before a line
// end dropped, and a record of the single byte 0x1A ending the file.
#pragma once

#include <string_view>
#include <vector>

namespace testsupport {

inline std::vector<std::string_view> modelRecords(std::string_view content) {
  std::vector<std::string_view> records;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view record = content.substr(0, end);
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
    if (record == "\x1A") break;
    records.push_back(record);
  }
  return records;
}

}  // namespace testsupport
