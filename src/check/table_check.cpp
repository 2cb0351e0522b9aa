// SPDX-License-Identifier: MIT
// The table is read through the read loop with this file's watch: each
// record and field is shown here with the transfer's record and the
// cursor's column, and the line of a record is the count of records the
// table's transfers made current before it, plus one. Nothing here cuts or
// decodes a field again; where the cursor took and left each field of a
// data line is kept for what the line's skipped columns hold (data_line.h).
// Only the block heads' log P, the labels and the velocities a table names,
// which the merge never reads, are read here, from the records the loop
// showed.
//
// The findings of a data line are held until the line is over, because
// what the line's skipped columns hold is known only then, and are
// reported in the order of their columns.
#include "check/table_check.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "check/data_line.h"
#include "check/table_text.h"
#include "merge/grid.h"
#include "merge/merged_record.h"
#include "recordio/conversion/decode_fixed.h"
#include "recordio/conversion/format_fixed.h"
#include "recordio/transfer/named_unit.h"
#include "recordio/transfer/read_loop.h"

namespace check {
namespace {

// The merged table's coefficient column, whose field shows asterisks for a
// value it cannot hold; every table's column has its shape.
constexpr const merge::MergedColumn& COEFFICIENT_COLUMN = merge::MERGED_RECORD[merge::firstOpacityColumn()];

bool sameAtTwoDecimals(double a, double b) { return std::lround(a * 100.0) == std::lround(b * 100.0); }

// The first "N KM/S" of a line: the plain number (digits and at most one
// point) right before the unit, standing on its own, so that the 5 of
// "1e5 KM/S" or of "x5 KM/S" is no velocity.
bool findVelocity(std::string_view record, NamedVelocity& named) {
  const std::size_t unit = findWord(record, "km/s");
  if (unit == std::string_view::npos) return false;
  std::size_t end = unit;
  while (end > 0 && record[end - 1] == ' ') --end;
  std::size_t start = end;
  while (start > 0 && (isDigit(record[start - 1]) || record[start - 1] == '.')) --start;
  if (start == end) return false;
  if (start > 0) {
    const char before = record[start - 1];
    if (before != ' ' && before != '(' && before != ',' && before != '=' && before != ':') return false;
  }
  const std::string_view text = record.substr(start, end - start);
  if (numberAt(text, named.kms) != text.size()) return false;
  named.place.column = start + 1;
  named.text = text;
  return true;
}

std::string plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A finding of the current data line, held until the line is over.
struct Held {
  Place place;
  bool error = false;
  std::string message;
};

struct Reading {
  Findings& findings;
  TableReading& table;
  const recordio::UnitFile& unit;
  merge::TablePlace place;
  std::uint64_t lineBase = 0;  // records made current by the transfers before this one
  int valuesRead = 0;          // by this transfer
  bool stop = false;           // the error limit is passed
  bool blockHeadSeen = false;  // a block head where a data line is read, reported once

  // The line the loop showed last, as it was: its record's view goes with
  // the next fetch.
  std::string lastLine{};
  std::uint64_t lastLineNumber = 0;
  // The data line being read: its number in its block (0 when the current
  // record is none), its fields, and its findings.
  int dataLine = 0;
  std::vector<LineField> fields{};
  std::vector<Held> held{};
  std::optional<Held> heldLabel{};  // a label off the grid, joined to a skipped column's warning
  bool lineUnended = false;         // the data line is the file's last and has no line feed

  Place at(std::uint32_t record, std::size_t column) const { return {lineBase + record + 1, column}; }

  void error(Place where, const std::string& message) {
    if (dataLine != 0) {
      held.push_back({where, true, message});
    } else if (!stop && !reportError(findings, where, message)) {
      stop = true;
    }
  }
  void warning(Place where, const std::string& message) {
    if (table.utf16) return;
    if (dataLine != 0) {
      held.push_back({where, false, message});
    } else if (!stop) {
      reportWarning(findings, where, message);
    }
  }

  // The read loop's watch: each record made current.
  void record(std::uint32_t index, std::string_view text) {
    finishLine();
    lastLine = text;
    lineUnended = unit.lastLineUnended;
    lastLineNumber = at(index, 1).line;
    if (lastLineNumber == 1 && looksUtf16(text)) {
      table.utf16 = true;
      reportWarning(findings, {},
                    "the file is UTF-16 (" +
                        std::string(text.starts_with("\xFF\xFE")   ? "a byte-order mark FF FE at byte 0"
                                    : text.starts_with("\xFE\xFF") ? "a byte-order mark FE FF at byte 0"
                                                                   : "NULs in every other byte of line 1") +
                        "): the merge reads it byte by byte, and every value reads as 0");
    }
    const bool blockHead = place.block != 0 && index == 0;
    if (place.headerLine != 0 || blockHead) {
      NamedVelocity named;
      if (findVelocity(text, named)) {
        named.place.line = lastLineNumber;
        table.velocities.push_back(named);
      }
    }
    if (blockHead) {
      if (text.empty()) {
        warning(at(index, 1), "line " + std::to_string(lastLineNumber) + " is empty where the head of block " +
                                  std::to_string(place.block) + " of " + std::to_string(merge::NP) + " is read");
      }
      checkLogP(index, text);
    } else if (place.block != 0) {
      dataLine = static_cast<int>(index);
      checkBlockHeadInData(index, text);
      checkLabel(index, text);
    }
  }

  void checkLogP(std::uint32_t index, std::string_view text) {
    const std::size_t name = findBlockHead(text);
    if (name == std::string_view::npos) return;
    const std::size_t at = skipBlanks(text, skipBlanks(text, name + 5) + 1);
    double logP = 0.0;
    const std::size_t length = numberAt(text.substr(at), logP);
    if (length == 0) return;
    const float grid = merge::TABP(place.block);
    if (sameAtTwoDecimals(logP, static_cast<double>(grid))) return;
    char gridText[32];
    std::snprintf(gridText, sizeof gridText, "%.2f", static_cast<double>(grid));
    warning(this->at(index, at + 1), "block " + std::to_string(place.block) + " of " + std::to_string(merge::NP) +
                                         " names LOG P = " + std::string(text.substr(at, length)) +
                                         "; the grid's log P there is " + gridText);
  }

  // A header one line too long, or a line lost or added in a block, puts a
  // block head where a data line is read; said once, as every later block
  // would say it again.
  void checkBlockHeadInData(std::uint32_t index, std::string_view text) {
    if (blockHeadSeen) return;
    const std::size_t name = findBlockHead(text);
    if (name == std::string_view::npos) return;
    blockHeadSeen = true;
    const bool first = place.block == 1 && index == 1;
    warning(at(index, name + 1),
            "line " + std::to_string(lastLineNumber) + " holds a block head (LOG P =) where data line " +
                std::to_string(index) + " of block " + std::to_string(place.block) + " is read: " +
                (first ? "does the header have " + std::to_string(merge::HEADER_LINES + 1) + " lines?"
                       : "is a line above it missing or extra?"));
  }

  void checkLabel(std::uint32_t index, std::string_view text) {
    // A data line's label, in the columns the merge skips, is the log T of
    // its first value. Past a block head read as a data line every label
    // is a line off, which that warning has said once.
    if (blockHeadSeen) return;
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
    heldLabel = {at(index, first + 1), false, message};
  }

  // The read loop's watch: each numeric field read; it goes on after every
  // one.
  bool field(const recordio::FieldRead& field) {
    read(field);
    return true;
  }

  void read(const recordio::FieldRead& field) {
    ++valuesRead;
    const std::size_t taken = field.text.size() + (field.comma ? 1 : 0);
    const bool moved = field.comma && taken < static_cast<std::size_t>(field.width);
    fields.push_back({field.column - 1, field.column - 1 + taken, field.text.size(), field.padding, moved,
                      std::string(field.text), field.decoded.value});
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
      const std::size_t shift = static_cast<std::size_t>(field.width) - field.text.size() - 1;
      // A comma in the field's last column ends it where it would have
      // ended anyway; the rest of the line keeps its columns.
      const std::string rest = shift == 0 ? "the rest of the line keeps its columns"
                                          : "the rest of the line is read " + std::to_string(shift) +
                                                (shift == 1 ? " column" : " columns") + " to the left of its fields";
      warning(where, "a comma in column " + std::to_string(comma) + " ends the field " + quoted(field.text) +
                         " early; " + rest);
    }
    // A NUL ends the field early, like a comma, but moves nothing.
    if (const std::size_t nul = field.text.find('\0'); nul != std::string_view::npos) {
      warning(where, named + " holds a NUL in column " + std::to_string(field.column + nul) +
                         ", which ends it early: it reads as " + shortest(value));
    }
    const LateSign late = findLateSign(field.text);
    if (late.afterDigits) {
      warning(where, named + " has a sign after its " + (late.onlyPoint ? "point" : "digits") +
                         ", which starts an exponent: it reads as " + shortest(value) + " (" + late.asExponent + ")");
    } else if (late.afterSign) {
      warning(where, named +
                         " has a second sign right after its first, which starts an exponent with no digits "
                         "before it: it reads as " +
                         shortest(value));
    }
    if (field.scale != 0 && endsInBareExponent(field.text)) {
      warning(where, named +
                         " has an exponent letter with no digits after it, so it is taken at face value: it reads as " +
                         shortest(value) + ", not 10^" + std::to_string(-field.scale) + " times what it shows");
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

  // The end of a data line: what its skipped columns hold and whether it
  // was long enough for its fields, then its findings in column order.
  void finishLine() {
    if (dataLine == 0) return;
    const Place line{lastLineNumber, 1};
    // A line the merge refuses is not read wrong: its errors say enough.
    const bool refused = std::any_of(held.begin(), held.end(), [](const Held& h) { return h.error; });
    std::optional<Held> skipped = refused ? std::nullopt : checkSkippedColumns(line);
    if (skipped && heldLabel) {
      heldLabel->message += "; " + skipped->message;
      skipped.reset();
    }
    if (heldLabel) held.push_back(*heldLabel);
    if (skipped) held.push_back(*skipped);
    if (!refused) checkShortLine(line);
    std::stable_sort(held.begin(), held.end(),
                     [](const Held& a, const Held& b) { return a.place.column < b.place.column; });
    dataLine = 0;
    for (const Held& finding : held) {
      if (finding.error) {
        error(finding.place, finding.message);
      } else {
        warning(finding.place, finding.message);
      }
    }
    held.clear();
    fields.clear();
    heldLabel.reset();
  }

  std::optional<Held> checkSkippedColumns(Place line) const {
    std::optional<SkippedColumn> skipped = findSkippedColumn(lastLine, fields);
    if (!skipped) return std::nullopt;
    return Held{{line.line, skipped->offset + 1}, false, skipped->message};
  }

  // The last line of the file, without a line feed, is left to the end of
  // the table, which follows it and says so.
  void checkShortLine(Place line) {
    if (lineUnended && !(place.block == merge::NP && dataLine == merge::DATA_LINES_PER_ROW)) return;
    std::optional<EarlyEnd> end = findEarlyEnd(lastLine, fields);
    if (!end) return;
    held.push_back(
        {{line.line, end->offset + 1},
         false,
         "data line " + std::to_string(dataLine) + " of block " + std::to_string(place.block) + " " + end->message});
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

  // What the table still needed where its records ran out, and why they
  // did where the file's end shows it.
  std::string shortTable(std::uint32_t records, std::uint64_t line) const {
    std::string why;
    if (unit.endedByMark) {
      why = "line " + std::to_string(line) + " holds only 0x1A, which ends the table for the merge; ";
    }
    std::string what;
    if (place.headerLine != 0) {
      what = "the table ends early, at header line " + std::to_string(place.headerLine) + " of " +
             std::to_string(merge::HEADER_LINES);
    } else {
      const std::string block = "block " + std::to_string(place.block) + " of " + std::to_string(merge::NP);
      what = records == 0 ? "the table ends early, at the head of " + block
                          : "the table ends early, at " + block + ", data line " + std::to_string(records) + ": " +
                                std::to_string(valuesRead) + " of " + std::to_string(merge::NT) + " values read";
    }
    if (!unit.lastLineUnended || lastLineNumber == 0) return why + what;
    if (lastLine.find('\r') != std::string::npos) {
      return (lastLineNumber == 1 ? "the file has carriage returns but no line feeds, so the merge reads it as one "
                                    "line; "
                                  : "from line " + std::to_string(lastLineNumber) +
                                        " on the file has carriage returns but no line feeds, so the merge reads "
                                        "the rest as one line; ") +
             what;
    }
    std::string end = "; its last line, line " + std::to_string(lastLineNumber) + ", has no line feed and ends " +
                      (lastLine.empty() ? "at its start" : "at column " + std::to_string(lastLine.size()));
    std::size_t padded = 0;
    for (const LineField& field : fields) padded += field.padding != 0 ? 1 : 0;
    if (padded != 0) end += ", so " + plural(padded, "value", "values") + " of the last line read as blanks";
    return why + what + end;
  }
};

void cannotRead(const std::string& name, int osError) { reportTrouble(name + ": " + std::strerror(osError)); }

// A read that ends the merge's run without a place in the table.
void cannotRead(const std::string& name, recordio::RunErrorNumber number) {
  reportTrouble(name + ": " + std::string(mergeReason(number)));
}

}  // namespace

void checkTable(const char* path, Findings& findings, TableReading& reading) {
  reading = TableReading{};
  std::optional<recordio::NamedUnit> named;
  if (path != nullptr) {
    named.emplace(path);
  } else {
    named.emplace(recordio::NamedUnit::StandardInput{});
  }
  recordio::NamedUnit& unit = *named;
  if (!unit.opened()) {
    cannotRead(findings.file, unit.file.osError);
    return;
  }
  Reading state{findings, reading, unit.file, {}};
  reading.readable = true;
  reading.complete = true;
  merge::forEachTableTransfer(reading.rows,
                              [&](recordio::EditList list, recordio::IoItemList items, merge::TablePlace place) {
                                state.place = place;
                                state.valuesRead = 0;
                                const recordio::ReadLoopEnd end = recordio::readLoop(unit.file, list, items, state);
                                const Place next = state.at(end.records, 1);
                                if (end.error != recordio::RunErrorNumber::EndOfFileDuringRead) state.finishLine();
                                state.lineBase += end.records;
                                if (!end.error) return !state.stop;
                                reading.complete = false;
                                using enum recordio::RunErrorNumber;
                                switch (*end.error) {
                                  case EndOfFileDuringRead: {
                                    const std::string message = state.shortTable(end.records, next.line);
                                    state.finishLine();
                                    state.error(next, message);
                                    return false;
                                  }
                                  case ErrorDuringRead:
                                    cannotRead(findings.file, unit.file.osError);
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
                                    cannotRead(findings.file, *end.error);
                                    break;
                                }
                                reading.readable = false;
                                return false;
                              });
  if (findings.errors != 0) reading.complete = false;
}

}  // namespace check
