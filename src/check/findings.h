// SPDX-License-Identifier: MIT
// What opacity_check reports: one finding per line on standard output in
// the form compilers use, FILE:LINE:COLUMN: severity: message, so that an
// editor jumps to it, or FILE: severity: message for a finding about the
// whole table. Findings are counted per file; past a limit the rest of a
// kind is not listed, and a note says so. Messages that are no finding (a
// file that cannot be read, the summary) go to standard error, after what
// standard output holds so far, so that a log of both reads in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "recordio/run/run_error_messages.h"

namespace check {

inline constexpr int MAX_ERRORS_PER_FILE = 20;
inline constexpr int MAX_WARNINGS_PER_FILE = 20;

struct Findings {
  std::string file;  // as shown: as the user named it, or as the unit's path resolved
  int errors = 0;
  int warnings = 0;
};

// A line and column from 1; line 0 is the whole table.
struct Place {
  std::uint64_t line = 0;
  std::size_t column = 0;
};

// Reports an error; false once the file's limit has been passed, when the
// note says so and the caller stops checking the file.
bool reportError(Findings& findings, Place place, std::string_view message);

// Reports a warning; past the file's limit the first one left out gets a
// note instead and the rest nothing. Checking goes on.
void reportWarning(Findings& findings, Place place, std::string_view message);

// Reports a warning that compares the tables (equal values, order, named
// velocity), which no limit holds back: a table gets at most a few.
void reportTableWarning(Findings& findings, Place place, std::string_view message);

// A file name to show: bytes that do not print (control bytes, DEL, C1
// controls, bytes that are not valid UTF-8) as \xHH, the rest as they are,
// so that a name can neither split a finding nor reach the terminal as a
// control sequence.
std::string shownName(std::string_view name);

// "opacity_check: " and the message on standard error, after flushing
// standard output.
void reportTrouble(std::string_view message);

// A field's or a line's bytes for a message, in double quotes: NUL, tab,
// CR, 0x1A and every other byte that does not print are written as escapes.
std::string quoted(std::string_view text);

// The merge's message for an error without the unit and file it would name
// (", unit %d, file %s", " for unit %d, file %s"): the checker names them.
std::string_view mergeReason(recordio::RunErrorNumber number);

// The shortest decimal that reads back as the value.
std::string shortest(float value);

}  // namespace check
