// SPDX-License-Identifier: MIT
// The error lists that README.md and the man page give a reader, held to the
// built-in message table: each list has one entry for every row, with its
// number, severity and exact text, and none for a number the table lacks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recordio/run/run_error_messages.h"
#include "support/child_process.h"

namespace {

using Entries = std::map<int, std::pair<std::string, std::string>>;  // number: severity word, text

// The word of a severity as its prefix prints it: "severe" in
// "recio: severe (%i): ".
std::string severityWord(recordio::RunErrorSeverity severity) {
  const std::string_view prefix = recordio::SEVERITY_PREFIXES[static_cast<std::size_t>(severity)];
  const std::string_view tag = "recio: ";
  const std::size_t end = prefix.find(" (");
  return std::string(prefix.substr(tag.size(), end - tag.size()));
}

Entries tableEntries() {
  Entries entries;
  for (const recordio::RunErrorMessage& row : recordio::RUN_ERROR_MESSAGES) {
    entries[recordio::errorNumberValue(row.number)] = {severityWord(row.severity), row.text};
  }
  return entries;
}

// The lines from the one that equals heading up to the next that starts with
// any of the ends.
std::vector<std::string> section(const std::string& path, std::string_view heading,
                                 std::vector<std::string_view> ends) {
  const std::vector<std::string> lines = testsupport::splitLines(testsupport::readFile(path));
  std::vector<std::string> found;
  bool inside = false;
  for (const std::string& line : lines) {
    if (inside) {
      for (std::string_view end : ends) {
        if (line.starts_with(end)) return found;
      }
      found.push_back(line);
    } else {
      inside = line == heading;
    }
  }
  EXPECT_TRUE(inside) << path << " has no line \"" << heading << "\"";
  return found;
}

bool startsWithDigit(std::string_view text) { return !text.empty() && text.front() >= '0' && text.front() <= '9'; }

// Rows "| 29 | severe | `file not found, unit %d, file %s` | when |".
Entries readmeEntries() {
  Entries entries;
  for (const std::string& line : section(OPACITY_SOURCE_DIR "/README.md", "### Error numbers", {"#"})) {
    if (!line.starts_with("| ") || !startsWithDigit(line.substr(2))) continue;
    std::vector<std::string> cells;
    std::size_t at = 1;
    while (at < line.size()) {
      const std::size_t end = line.find(" |", at);
      if (end == std::string::npos) break;
      cells.push_back(line.substr(at + 1, end - at - 1));
      at = end + 2;
    }
    EXPECT_GE(cells.size(), 3u) << line;
    if (cells.size() < 3) continue;
    std::string text = cells[2];
    EXPECT_TRUE(text.size() >= 2 && text.front() == '`' && text.back() == '`') << line;
    if (text.size() >= 2) text = text.substr(1, text.size() - 2);
    EXPECT_TRUE(entries.emplace(std::stoi(cells[0]), std::pair{cells[1], text}).second) << "listed twice: " << line;
  }
  return entries;
}

// Entries ".TP", ".B 29", "severe: \(lqfile not found, unit %d, file %s\(rq.".
Entries manPageEntries() {
  Entries entries;
  const std::vector<std::string> lines =
      section(OPACITY_SOURCE_DIR "/doc/opacity_merge.1", ".SS Error numbers", {".SH", ".SS"});
  const std::string_view open = "\\(lq";
  const std::string_view close = "\\(rq.";
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!lines[i].starts_with(".B ") || !startsWithDigit(lines[i].substr(3))) continue;
    const std::string& line = lines[i + 1];
    const std::size_t colon = line.find(": ");
    const bool shaped = colon != std::string::npos && line.compare(colon + 2, open.size(), open) == 0 &&
                        line.ends_with(close);
    EXPECT_TRUE(shaped) << line;
    if (!shaped) continue;
    const std::size_t textStart = colon + 2 + open.size();
    std::string text = line.substr(textStart, line.size() - close.size() - textStart);
    EXPECT_TRUE(entries.emplace(std::stoi(lines[i].substr(3)), std::pair{line.substr(0, colon), text}).second)
        << "listed twice: " << lines[i];
  }
  return entries;
}

std::string show(int number, const std::pair<std::string, std::string>& entry) {
  return std::to_string(number) + " " + entry.first + ": \"" + entry.second + "\"";
}

// What the list lacks, has beyond the table, or says otherwise, one line each.
std::string differences(const Entries& listed) {
  const Entries table = tableEntries();
  std::string found;
  for (const auto& [number, entry] : table) {
    const auto it = listed.find(number);
    if (it == listed.end()) {
      found += "missing: " + show(number, entry) + "\n";
    } else if (it->second != entry) {
      found += "listed as " + show(number, it->second) + ", the table has " + show(number, entry) + "\n";
    }
  }
  for (const auto& [number, entry] : listed) {
    if (!table.contains(number)) found += "not in the table: " + show(number, entry) + "\n";
  }
  return found;
}

TEST(ErrorListTest, ReadmeListsEveryRowOfTheMessageTable) { EXPECT_EQ(differences(readmeEntries()), ""); }

TEST(ErrorListTest, ManPageListsEveryRowOfTheMessageTable) { EXPECT_EQ(differences(manPageEntries()), ""); }

}  // namespace
