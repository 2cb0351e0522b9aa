// SPDX-License-Identifier: MIT
// Numbered units and the files they are connected to. A unit is connected by
// the first transfer that names it (path from "FORT%d" or "fort.%d"), stays
// connected for the rest of the run, and is closed by closeAllUnits at the
// end, in ascending unit number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <sys/types.h>

#include "recordio/run/run_error_messages.h"
#include "recordio/transfer/record_buffer.h"

namespace recordio {

inline constexpr std::size_t MAX_PATH_BYTES = 4096;

struct UnitFile {
  std::int32_t unit = 0;
  bool connected = false;
  char* fileName = nullptr;  // NUL-terminated full path, heap storage; null until formed
  std::size_t fileNameLength = 0;
  int descriptor = -1;
  bool readOnly = false;
  bool blanksAsZero = false;
  bool padShortRecords = true;
  bool truncateAtFirstWrite = false;
  int osError = 0;
  RecordBuffer record;
  bool atEndOfFile = false;  // input: the file has returned end of file
  // input: how the file ended, for a reader that says why a table is short
  bool endedByMark = false;      // at a line holding only 0x1A
  bool lastLineUnended = false;  // its last line had no line feed
  dev_t device = 0;              // the connected file's identity, where its status is known
  ino_t inode = 0;
  int takenFrom = -1;  // the process's own descriptor that the unit took over, or -1

  std::string_view name() const noexcept { return {fileName ? fileName : "", fileNameLength}; }
};

// Full path of a unit's file, or the error number that prevents forming it.
struct ResolvedPath {
  std::optional<RunErrorNumber> error;  // FileNameSpecificationError or CannotAccessWorkingDirectory
  std::size_t length = 0;
  char text[MAX_PATH_BYTES + 1] = {};

  std::string_view path() const noexcept { return {text, length}; }
};

ResolvedPath resolveUnitPath(std::int32_t unit);

// Opens a unit's file: every open of one goes through here, a unit of the
// table or a NamedUnit, so that a rule for all of them is made once.
// Returns the descriptor, or -1 with errno set.
int openUnitPath(const char* path, int flags) noexcept;

// Returns the connected unit, connecting it first if needed. A failure is
// reported through raiseRunError and does not return.
UnitFile& connectUnit(std::int32_t unit, bool forWrite);

// Closes one unit; returns nothing or CloseError (with osError set).
std::optional<RunErrorNumber> closeUnit(UnitFile& file) noexcept;

// Closes every connected unit in ascending unit number; runs at most once.
// A close failure is reported at once and ends the process.
void closeAllUnits() noexcept;

// The unit's record, if the unit has been referenced; nullptr otherwise.
UnitFile* findUnit(std::int32_t unit) noexcept;

}  // namespace recordio
