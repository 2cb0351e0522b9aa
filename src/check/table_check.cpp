// SPDX-License-Identifier: MIT
// The table is read through the read loop with this file's watch: each
// record and field is shown here with the transfer's record and the
// cursor's column, and the
// line of a record is the count of records the table's transfers made
// current before it, plus one. Nothing here cuts or decodes a field again;
// only the block heads' log P, the labels and the velocities a table names,
// which the merge never reads, are read here, from the records the transfer
// showed.
#include "check/table_check.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "merge/grid.h"
#include "merge/merged_record.h"
#include "recordio/conversion/decode_fixed.h"
#include "recordio/conversion/format_fixed.h"
#include "recordio/run/run_error_messages.h"
#include "recordio/transfer/named_unit.h"
#include "recordio/transfer/read_loop.h"

namespace check {
namespace {

// The merged table's coefficient column, whose field shows asterisks for a
// value it cannot hold; every table's column has its shape.
constexpr const merge::MergedColumn& COEFFICIENT_COLUMN = merge::MERGED_RECORD[merge::firstOpacityColumn()];

bool sameAtTwoDecimals(double a, double b) { return std::lround(a * 100.0) == std::lround(b * 100.0); }

// A number written with digits, at most one point and an optional sign, at
// the start of text; its length, or 0 when there is none.
std::size_t numberAt(std::string_view text, double& value) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  bool digit = false;
  bool point = false;
  for (; at < text.size(); ++at) {
    if (text[at] >= '0' && text[at] <= '9') {
      digit = true;
    } else if (text[at] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digit) return 0;
  const std::size_t skip = text[0] == '+' ? 1 : 0;
  if (std::from_chars(text.data() + skip, text.data() + at, value).ec != std::errc{}) return 0;
  return at;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The offset of word (lower case) in text in any mix of case, or npos.
std::size_t findWord(std::string_view text, std::string_view word) {
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < word.size() && lower(text[at + i]) == word[i]) ++i;
    if (i == word.size()) return at;
  }
  return std::string_view::npos;
}

std::size_t skipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

// The first "N KM/S" of a line: the number right before the unit.
bool findVelocity(std::string_view record, NamedVelocity& named) {
  const std::size_t unit = findWord(record, "km/s");
  if (unit == std::string_view::npos) return false;
  std::size_t end = unit;
  while (end > 0 && record[end - 1] == ' ') --end;
  std::size_t start = end;
  while (start > 0 && ((record[start - 1] >= '0' && record[start - 1] <= '9') || record[start - 1] == '.')) --start;
  if (start == end) return false;
  const std::string_view text = record.substr(start, end - start);
  if (numberAt(text, named.kms) != text.size()) return false;
  named.place.column = start + 1;
  named.text = text;
  return true;
}

struct Reading {
  Findings& findings;
  TableReading& table;
  merge::TablePlace place;
  std::uint64_t lineBase = 0;  // records made current by the transfers before this one
  int valuesRead = 0;          // by this transfer
  bool stop = false;           // the error limit is passed

  Place at(std::uint32_t record, std::size_t column) const { return {lineBase + record + 1, column}; }

  void error(Place where, const std::string& message) {
    if (!stop && !reportError(findings, where, message)) stop = true;
  }
  void warning(Place where, const std::string& message) {
    if (!stop) reportWarning(findings, where, message);
  }

  void record(std::uint32_t index, std::string_view text) {
    const bool blockHead = place.block != 0 && index == 0;
    if (place.headerLine != 0 || blockHead) {
      NamedVelocity named;
      if (findVelocity(text, named)) {
        named.place.line = at(index, 1).line;
        table.velocities.push_back(named);
      }
    }
    if (blockHead) {
      checkLogP(index, text);
    } else if (place.block != 0) {
      checkLabel(index, text);
    }
  }

  void checkLogP(std::uint32_t index, std::string_view text) {
    const std::size_t name = findWord(text, "log p");
    if (name == std::string_view::npos) return;
    std::size_t at = skipBlanks(text, name + 5);
    if (at == text.size() || text[at] != '=') return;
    at = skipBlanks(text, at + 1);
    double logP = 0.0;
    const std::size_t length = numberAt(text.substr(at), logP);
    if (length == 0) return;
    const float grid = merge::TABP(place.block);
    if (sameAtTwoDecimals(logP, static_cast<double>(grid))) return;
    char message[160];
    std::snprintf(message, sizeof message, "block %d of %d names LOG P = %.*s; the grid's log P there is %.2f",
                  place.block, merge::NP, static_cast<int>(length), text.data() + at, static_cast<double>(grid));
    warning(this->at(index, at + 1), message);
  }

  void checkLabel(std::uint32_t index, std::string_view text) {
    // A data line's label, in the columns the merge skips, is the log T of
    // its first value.
    std::string_view label = text.substr(0, merge::LABEL_COLUMNS);
    const std::size_t first = skipBlanks(label, 0);
    label.remove_prefix(first);
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    double logT = 0.0;
    if (label.find('.') == std::string_view::npos || numberAt(label, logT) != label.size()) return;
    const float grid = merge::TABT((static_cast<int>(index) - 1) * merge::FIELDS_PER_DATA_LINE + 1);
    if (sameAtTwoDecimals(logT, static_cast<double>(grid))) return;
    char message[160];
    std::snprintf(message, sizeof message,
                  "data line %u of block %d is labelled %.*s; the grid's log T of its first value is %.2f", index,
                  place.block, static_cast<int>(label.size()), label.data(), static_cast<double>(grid));
    warning(at(index, first + 1), message);
  }

  // The read loop's watch: it goes on after every field.
  bool field(const recordio::FieldRead& field) {
    read(field);
    return true;
  }

  void read(const recordio::FieldRead& field) {
    ++valuesRead;
    const Place where = at(field.record, field.column);
    const std::size_t last = field.column + field.text.size() + field.padding - 1;
    const std::string columns = "columns " + std::to_string(field.column) + "-" + std::to_string(last);
    const std::string named = "field " + quoted(field.text) + " in " + columns;
    if (field.decoded.status != recordio::DecodeStatus::Ok) {
      error(where, named + " is not a number: " + refusal(field));
      return;
    }
    const float value = field.decoded.value;
    if (field.comma) {
      const std::size_t comma = field.column + field.text.size();
      const std::size_t moved = static_cast<std::size_t>(field.width) - field.text.size() - 1;
      // A comma in the field's last column ends it where it would have
      // ended anyway; the rest of the line keeps its columns.
      const std::string rest = moved == 0 ? "the rest of the line keeps its columns"
                                          : "the rest of the line is read " + std::to_string(moved) +
                                                (moved == 1 ? " column" : " columns") + " to the left of its fields";
      warning(where, "a comma in column " + std::to_string(comma) + " ends the field " + quoted(field.text) +
                         " early; " + rest);
    }
    if (field.text.find('.') != std::string_view::npos && scaled(field)) {
      warning(where, named + " has a point and no exponent: it reads as " + shortest(value) + ", 10^" +
                         std::to_string(-field.scale) + " times what it shows");
    }
    if (std::isnan(value)) {
      warning(where, named + " reads as NaN");
    } else if (std::isinf(value)) {
      warning(where, named + " reads as " + (value < 0 ? "-" : "") + "infinity");
    } else {
      char shown[64];
      const std::int32_t width = COEFFICIENT_COLUMN.width;
      recordio::formatFixed(value, width, COEFFICIENT_COLUMN.decimals, 0, shown);
      if (shown[0] == '*') {
        warning(where, named + " reads as " + shortest(value) + ", which the merged table cannot show: its " +
                           std::to_string(width) + "-column field is written as asterisks");
      }
    }
  }

  // Whether the scale factor changed the field's value, as it does where
  // the field has no exponent.
  static bool scaled(const recordio::FieldRead& field) {
    std::string text(field.text);
    if (field.padding != 0) text += ' ';  // any number of padding blanks reads like one
    const recordio::DecodeResult unscaled = recordio::decodeFixedPoint(text, field.decimals, 0);
    return unscaled.status == recordio::DecodeStatus::Ok && unscaled.value != field.decoded.value;
  }

  static std::string refusal(const recordio::FieldRead& field) {
    using recordio::DecodeFault;
    if (field.decoded.status == recordio::DecodeStatus::Overflow) return "the value is too large for single precision";
    const std::size_t offset = field.decoded.refused;
    const std::string column = "column " + std::to_string(field.column + offset);
    if (offset >= field.text.size()) return "the field ends before its special value (Inf, Infinity, NaN) is complete";
    switch (field.decoded.fault) {
      case DecodeFault::SecondPoint:
        return "a second point in " + column;
      case DecodeFault::PointInExponent:
        return "a point in the exponent, " + column;
      case DecodeFault::SecondSign:
        return "a second sign in the exponent, " + column;
      case DecodeFault::SignAfterExponentDigits:
        return "a sign after the exponent digits, " + column;
      case DecodeFault::IncompleteSpecial:
        return "an incomplete special value (Inf, Infinity, NaN) at " + column;
      case DecodeFault::Character:
      case DecodeFault::None:
        break;
    }
    return quoted(field.text.substr(offset, 1)) + " in " + column + " belongs to no number";
  }

  // What the table still needed where its records ran out.
  std::string shortTable(std::uint32_t records) const {
    if (place.headerLine != 0) {
      return "the table ends early, at header line " + std::to_string(place.headerLine) + " of " +
             std::to_string(merge::HEADER_LINES);
    }
    const std::string block = "block " + std::to_string(place.block) + " of " + std::to_string(merge::NP);
    if (records == 0) return "the table ends early, at the head of " + block;
    return "the table ends early, at " + block + ", data line " + std::to_string(records) + ": " +
           std::to_string(valuesRead) + " of " + std::to_string(merge::NT) + " values read";
  }
};

void cannotRead(const char* path, int osError) {
  std::fprintf(stderr, "opacity_check: %s: %s\n", path, std::strerror(osError));
}

// A read that ends the merge's run without a place in the table.
void cannotRead(const char* path, recordio::RunErrorNumber number) {
  const std::string_view reason = mergeReason(number);
  std::fprintf(stderr, "opacity_check: %s: %.*s\n", path, static_cast<int>(reason.size()), reason.data());
}

}  // namespace

void checkTable(const char* path, Findings& findings, TableReading& reading) {
  reading = TableReading{};
  recordio::NamedUnit unit(path);
  if (!unit.opened()) {
    cannotRead(path, unit.file.osError);
    return;
  }
  Reading state{findings, reading, {}};
  reading.readable = true;
  reading.complete = true;
  merge::forEachTableTransfer(reading.rows,
                              [&](recordio::EditList list, recordio::IoItemList items, merge::TablePlace place) {
                                state.place = place;
                                state.valuesRead = 0;
                                const recordio::ReadLoopEnd end = recordio::readLoop(unit.file, list, items, state);
                                const Place next = state.at(end.records, 1);
                                state.lineBase += end.records;
                                if (!end.error) return !state.stop;
                                reading.complete = false;
                                using enum recordio::RunErrorNumber;
                                switch (*end.error) {
                                  case EndOfFileDuringRead:
                                    state.error(next, state.shortTable(end.records));
                                    return false;
                                  case ErrorDuringRead:
                                    cannotRead(path, unit.file.osError);
                                    break;
                                  // The rest cannot end a read of the table's own edit lists on an
                                  // open file; should one ever, the merge's words say what it is.
                                  case FileBufferOutOfMemory:
                                  case NoDataEditForItem:
                                  case InputConversionError:
                                  case PermissionDenied:
                                  case CloseError:
                                  case FileNotFound:
                                  case OpenFailure:
                                  case ErrorDuringWrite:
                                  case InsufficientVirtualMemory:
                                  case NoSuchDevice:
                                  case FileNameSpecificationError:
                                  case WriteToReadOnlyFile:
                                  case ProcessInterrupted:
                                  case ProcessAborted:
                                  case ProcessKilled:
                                  case ProcessQuit:
                                  case CannotStatFile:
                                  case CannotAccessWorkingDirectory:
                                  case SegmentationFault:
                                  case FloatingPointException:
                                  case IllegalInstruction:
                                    cannotRead(path, *end.error);
                                    break;
                                }
                                reading.readable = false;
                                return false;
                              });
  if (findings.errors != 0) reading.complete = false;
}

}  // namespace check
