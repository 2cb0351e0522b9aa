// SPDX-License-Identifier: MIT
// Offsets count from 0 and columns, in messages, from 1. A column past the
// line's end holds a blank, as the merge pads a short line with them.
#include "check/data_line.h"

#include <algorithm>
#include <utility>

#include "check/findings.h"

namespace check {
namespace {

bool blankAt(std::string_view line, std::size_t offset) { return offset >= line.size() || line[offset] == ' '; }

// "field 5" or "fields 5-10".
std::string fieldRange(std::size_t first, std::size_t last) {
  return first == last ? "field " + std::to_string(first)
                       : "fields " + std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

std::optional<SkippedColumn> findSkippedColumn(std::string_view line, const std::vector<LineField>& fields) {
  if (fields.empty()) return std::nullopt;
  std::vector<std::pair<std::size_t, std::size_t>> gaps;  // [first, end) offsets
  for (std::size_t i = 0; i + 1 < fields.size(); ++i) gaps.emplace_back(fields[i].after, fields[i + 1].first);
  // One past the end too: moved 1 right, the line's last byte lands there.
  gaps.emplace_back(fields.back().after, line.size() + 1);
  std::optional<std::size_t> found;
  bool blankIfLeft = true;   // every skipped column blank with the line moved 1 left
  bool blankIfRight = true;  // ... moved 1 right
  for (const auto& [first, end] : gaps) {
    for (std::size_t at = first; at < end; ++at) {
      if (!blankAt(line, at) && !found) found = at;
      blankIfLeft = blankIfLeft && blankAt(line, at + 1);
      blankIfRight = blankIfRight && (at == 0 || blankAt(line, at - 1));
    }
  }
  if (!found) return std::nullopt;
  // What the column holds: its byte, or past the last field its word.
  const bool trailing = *found >= fields.back().after;
  std::size_t length = 1;
  if (trailing) {
    while (*found + length < line.size() && line[*found + length] != ' ') ++length;
  }
  std::string message = "column " + std::to_string(*found + 1) + " holds " + quoted(line.substr(*found, length)) +
                        ", which the merge skips" + (trailing ? " (past the last field it reads on the line)" : "");
  // A comma that moved the fields explains the move itself.
  const bool moved = std::any_of(fields.begin(), fields.end(), [](const LineField& f) { return f.moved; });
  if (blankIfLeft != blankIfRight && !moved) {
    message += blankIfLeft ? ": the line looks shifted 1 column to the right"
                           : ": the line looks shifted 1 column to the left";
  }
  return SkippedColumn{*found, message};
}

std::optional<EarlyEnd> findEarlyEnd(std::string_view line, const std::vector<LineField>& fields) {
  if (fields.empty() || fields.back().padding == 0) return std::nullopt;
  std::size_t first = 0;
  while (fields[first].padding == 0) ++first;
  const std::size_t count = fields.size();
  if (line.empty()) return EarlyEnd{0, "is empty: " + fieldRange(1, count) + " read as blank (0)"};
  std::string message = "ends at column " + std::to_string(line.size()) + ", before its last field: ";
  std::size_t blank = first;
  if (fields[first].taken != 0) {
    const LineField& cut = fields[first];
    message += fieldRange(first + 1, first + 1) + " " + quoted(cut.text) + " reads as " + shortest(cut.value) +
               " (padded with blanks)";
    ++blank;
    if (blank < count) message += ", and ";
  }
  if (blank < count) {
    message += fieldRange(blank + 1, count) + (blank + 1 == count ? " reads" : " read") + " as blank (0)";
  }
  return EarlyEnd{fields[first].first, message};
}

}  // namespace check
